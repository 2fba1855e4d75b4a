#!/usr/bin/env python3
"""The layering check on small source trees: what it lets through and what it reports."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402

# Headers every case may include.
TREE = [
    "platform/SystemLog.h",
    "platform/audio/AudioFile.h",
    "core/UserDefaults.h",
    "app/AppDelegate.h",
    "ui/VolumeControlView.h",
    "clips/SoundClip.h",
    "audio/AUSoundPlayer.h",
    "audio/FadeThread.h",
    "playlist/PlaylistDocument.h",
    "preset/PresetDocument.h",
    "schedule/ScheduleInfo.h",
    "streamdeck/QTRStreamDeckController.h",
    "support/older/QTRLogController.h",
]

# (including file, include line, reported)
CASES = [
    ("audio/AUSoundPlayer.cpp", '#include "clips/SoundClip.h"', False),
    ("audio/AUSoundPlayer.cpp", '#include "FadeThread.h"', False),
    ("clips/SoundClip.cpp", '#include "audio/AUSoundPlayer.h"', True),
    ("ui/VolumeControlView.cpp", "#include <audio/AUSoundPlayer.h>", True),
    ("playlist/PlaylistDocument.cpp", '#  include "app/AppDelegate.h"', True),
    ("playlist/PlaylistDocument.cpp", '#include "core/UserDefaults.h"', False),
    ("preset/PresetDocument.cpp", '#include "schedule/ScheduleInfo.h"', True),
    ("core/UserDefaults.cpp", '#include "app/AppDelegate.h"', True),
    ("core/UserDefaults.cpp", '#include "../platform/SystemLog.h"', False),
    ("platform/audio/AudioFile.cpp", '#include "clips/SoundClip.h"', True),
    ("streamdeck/drivers/Driver.cpp", '#include "core/UserDefaults.h"', True),
    ("streamdeck/drivers/Driver.cpp", '#include "platform/SystemLog.h"', False),
    ("support/assistant/MainView.cpp", '#include "ui/VolumeControlView.h"', True),
    ("support/assistant/MainView.cpp", '#include "support/older/QTRLogController.h"', False),
    ("support/assistant/MainView.cpp", '#include "core/UserDefaults.h"', False),
    ("preset/PresetDocument.cpp", '#include "support/older/QTRLogController.h"', False),
    ("app/main.cpp", '#include "streamdeck/QTRStreamDeckController.h"', False),
    ("midi/MIDIController.cpp", "#include <QString>", False),
]


def make_tree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


# The targets of a few folders.
TARGETS = {
    "platform/CMakeLists.txt": "ombrel_library(ombrel_platform DEPS Qt6::Core)\n",
    "platform/audio/CMakeLists.txt": "ombrel_library(ombrel_platform_audio DEPS ombrel_platform)\n",
    "core/CMakeLists.txt": "ombrel_library(ombrel_core DEPS ombrel_platform)\n",
    "audio/CMakeLists.txt": "ombrel_library(ombrel_audio DEPS ombrel_platform_audio ombrel_core)\n",
    "streamdeck/CMakeLists.txt": "add_library(QTRStreamDeck SHARED x.cpp)\n",
    "app/CMakeLists.txt": "ombrel_library(ombrel_app DEPS ombrel_audio QTRStreamDeck)\n",
}

# (CMake file, its text, reported)
LINK_CASES = [
    ("ui/CMakeLists.txt", "# meters\nombrel_library(ombrel_ui DEPS ombrel_core\n  ombrel_audio Qt6::Widgets)", True),
    ("ui/CMakeLists.txt", "ombrel_library(ombrel_ui DEPS ombrel_core Qt6::Widgets)\n", False),
    ("clips/CMakeLists.txt", "ombrel_library(ombrel_clips)\ntarget_link_libraries(ombrel_clips ombrel_app)", True),
    # A lower folder may have the application link it: that link runs downwards.
    ("clips/CMakeLists.txt", "ombrel_library(ombrel_clips)\ntarget_link_libraries(ombrel_app ombrel_clips)", False),
    ("streamdeck/drivers/CMakeLists.txt", "# drivers\ntarget_link_libraries(QTRStreamDeck ombrel_core)", True),
]


class CheckLayeringTest(unittest.TestCase):
    def test_each_include_is_judged_by_the_libraries_of_both_files(self):
        for including, line, reported in CASES:
            with self.subTest(file=including, include=line), tempfile.TemporaryDirectory() as root:
                make_tree(root, {header: "#pragma once\n" for header in TREE})
                make_tree(root, {including: "// comment\n" + line + "\n"})
                found = check_layering.violations(root)
                if reported:
                    self.assertEqual(len(found), 1, found)
                    self.assertTrue(found[0].startswith(including + ":2: includes "), found[0])
                else:
                    self.assertEqual(found, [])

    def test_each_link_is_judged_by_the_libraries_of_both_targets(self):
        for cmake_file, text, reported in LINK_CASES:
            with self.subTest(file=cmake_file, text=text), tempfile.TemporaryDirectory() as root:
                make_tree(root, TARGETS)
                make_tree(root, {cmake_file: text})
                found = check_layering.violations(root)
                if reported:
                    self.assertEqual(len(found), 1, found)
                    self.assertTrue(found[0].startswith(cmake_file + ":2: "), found[0])
                else:
                    self.assertEqual(found, [])

    def test_a_folder_outside_the_order_fails_and_tests_are_free(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {header: "" for header in TREE})
            make_tree(root, {"effects/Reverb.cpp": "",
                             "tests/app/AppTest.cpp": '#include "app/AppDelegate.h"\n',
                             "bench/Bench.cpp": '#include "app/AppDelegate.h"\n'})
            self.assertEqual(check_layering.violations(root),
                             ["effects/Reverb.cpp: the folder effects/ is in no layer of the order"])

    def test_the_exit_status_says_whether_the_order_holds(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {header: "" for header in TREE})
            self.assertEqual(check_layering.main(["check", root]), 0)
            make_tree(root, {"ui/Meter.cpp": '#include "audio/FadeThread.h"\n'})
            self.assertEqual(check_layering.main(["check", root]), 1)


if __name__ == "__main__":
    unittest.main()
