/*
 * Feeds the functions that work out helpdesk ticket fields with fixed inputs and compares the text
 * they give. The name, machine and system values are tried one at a time first, then fields() is
 * checked to put them under their field ids. The last test builds a hardware profile from fixture
 * files and hands it to the same machine function, so the reader and the consumer of that nested
 * structure are held to one shape.
 */
#include "support/HelpdeskProfileFields.h"
#include "support/SystemProfile.h"

#include "FixtureFiles.h"
#include "common/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Nests one item as list, map, "_items" list, the shape that hardwareDataType() returns in the
// last test.
QVariant hardware(const QVariantMap& item) {
    return QVariantList{QVariantMap{{"_dataType", "SPHardwareDataType"}, {"_items", QVariantList{item}}}};
}

} // namespace

TEST(HelpdeskFields, ApplicationName) {
    // Digits go, spaces become underscores and letters are lower-cased: "3D Sound Desk" loses its
    // 3 and starts at d, and the space before a dropped final 2 leaves no underscore behind.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Velmoria Ombrel 2", "velmoria_ombrel"},
        {"3D Sound Desk", "d_sound_desk"},
        {"Ombrel\u0663 Pro", "ombrel_pro"}, // an Arabic-Indic digit is a decimal digit too
        {"", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(HelpdeskProfileFields::applicationNameValue(name), expected) << name.toStdString();
}

TEST(HelpdeskFields, MachineAndChip) {
    struct Case {
        QVariant profile;
        std::optional<QString> expected;
    };
    // An Apple chip adds its name without the maker, Intel in any case adds just "intel", and
    // another maker adds nothing. Without a machine name there is no value even if the chip is
    // known, and a malformed or null profile gives none either.
    const std::vector<Case> cases = {
        {hardware({{"machine_name", "MacBook Pro"}, {"chip_type", "Apple M2 Max"}}), "macbook_pro_m2_max"},
        {hardware({{"machine_name", "Mac Pro"}, {"chip_type", "Quad-Core INTEL Xeon"}}), "mac_pro_intel"},
        {hardware({{"machine_name", "Mac Pro"}}), "mac_pro"},
        {hardware({{"machine_name", "ThinkPad X1"}, {"chip_type", "AMD Ryzen 7"}}), "thinkpad_x1"},
        {hardware({{"chip_type", "Apple M1"}}), std::nullopt},
        {QVariantList{}, std::nullopt},
        {QVariantList{QVariantMap{{"_items", "not a list"}}}, std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(HelpdeskProfileFields::machineAndChipValue(cases[i].profile), cases[i].expected) << i;
}

TEST(HelpdeskFields, OperatingSystemAndTheWholeTable) {
    // The first two parts of the version are kept, so 14.5.1 gives 14.5. A single part or one that
    // is not a number gives no value.
    EXPECT_EQ(HelpdeskProfileFields::operatingSystemValue("12.5", "linux"), "linux_12.5");
    EXPECT_EQ(HelpdeskProfileFields::operatingSystemValue("14.5.1", "linux"), "linux_14.5");
    EXPECT_EQ(HelpdeskProfileFields::operatingSystemValue("12", "linux"), std::nullopt);
    EXPECT_EQ(HelpdeskProfileFields::operatingSystemValue("12.x", "linux"), std::nullopt);

    const HelpdeskFieldSettings settings;
    // No platform is passed here, so the "linux" in the expected value comes from fields() itself.
    const auto fields = HelpdeskProfileFields::fields(settings, "Velmoria Ombrel", "5.2.1",
                                                      hardware({{"machine_name", "Mac Pro"}}), "12.5");
    EXPECT_EQ(fields, (QMap<QString, QString>{{"tf_246855", "velmoria_ombrel"},
                                              {"tf_246856", "5.2.1"},
                                              {"tf_263331", "mac_pro"},
                                              {"tf_254783", "linux_12.5"}}));
    // What cannot be worked out is left out, nothing else.
    const auto partial = HelpdeskProfileFields::fields(settings, "Velmoria Ombrel", "5.2.1", QVariant(), "");
    // QMap gives its keys in ascending order, so the list can be compared as it stands.
    EXPECT_EQ(partial.keys(), QStringList({"tf_246855", "tf_246856"}));
}

TEST(HelpdeskFields, HardwareProfileFromLinuxSources) {
    // The temporary home plays the root of the file system, with sys and proc below it.
    TestHome home;
    writeFixtureFile(home, "sys/class/dmi/id/product_name", "OptiPlex 7090\n");
    writeFixtureFile(home, "proc/cpuinfo",
                     "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz\n"
                     "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz\n");
    const QVariantList profile = SystemProfile::hardwareDataType(home.path());
    EXPECT_EQ(HelpdeskProfileFields::machineAndChipValue(profile), "optiplex_7090_intel");
    // One for each "processor" entry in the cpuinfo above.
    EXPECT_EQ(profile.first().toMap().value("_items").toList().first().toMap().value("number_processors"), 2);
}
