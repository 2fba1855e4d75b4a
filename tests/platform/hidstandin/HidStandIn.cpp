// A stand-in for hidapi's calls, preloaded (or linked first) so that the program's own HID transport and
// watcher run unchanged against keypads emulated in a scratch folder (HID_STAND_IN_FOLDER) by
// HidNodeFarm. A node is a listening SOCK_SEQPACKET socket at <folder>/<name> beside <name>.id, which
// holds "vendor product serial" in hex, hex and text. Every packet starts with its kind:
// 'I' an input report (farm to program), 'W' an output report, 'S' a sent feature report,
// 'G' id lengthLow lengthHigh asks for a feature report, answered by 'F' and the report.
// A node with <name>.single beside it takes one open at a time: a second is refused with EBUSY.
// A node may also be a character device, as hidraw nodes are (a link to /dev/ptmx: each open is a pseudo
// terminal of its own, on one device number), which takes no reports; <name>.closedelay beside it holds
// how many milliseconds a close of its handle takes.
// It also makes udev's monitor unavailable, so the watcher lists the folder by polling.
#include <hidapi/hidapi.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

struct hid_device_ {
    int fd = -1;
    // A character device's other end, held open so that it never reads as hung up.
    int peer = -1;
    int closeDelayMs = 0;
    int singleOpenLock = -1;
    hid_device_info info{};
    std::wstring error;
};

namespace {

std::atomic<int> gReadCalls{0};
thread_local std::wstring gGlobalError;

std::string folder() {
    const char* value = std::getenv("HID_STAND_IN_FOLDER");
    return value ? value : "";
}

wchar_t* wideCopy(const std::string& text) {
    auto* wide = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    for (size_t i = 0; i < text.size(); ++i)
        wide[i] = wchar_t(static_cast<unsigned char>(text[i]));
    return wide;
}

// The node's ids, from its .id file; false when the node is not there.
bool readIds(const std::string& path, hid_device_info* info) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !(S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode)))
        return false;
    FILE* file = std::fopen((path + ".id").c_str(), "r");
    if (!file)
        return false;
    unsigned vendor = 0, product = 0;
    char serial[128] = {0};
    const int fields = std::fscanf(file, "%x %x %127s", &vendor, &product, serial);
    std::fclose(file);
    if (fields < 2)
        return false;
    *info = {};
    info->path = strdup(path.c_str());
    info->vendor_id = static_cast<unsigned short>(vendor);
    info->product_id = static_cast<unsigned short>(product);
    info->serial_number = wideCopy(serial);
    info->manufacturer_string = wideCopy("Stand-in");
    info->product_string = wideCopy("Stand-in keypad");
    info->interface_number = -1;
    info->bus_type = HID_API_BUS_USB;
    return true;
}

void freeStrings(hid_device_info* info) {
    std::free(info->path);
    std::free(info->serial_number);
    std::free(info->manufacturer_string);
    std::free(info->product_string);
}

int sendPacket(hid_device* dev, char kind, const unsigned char* data, size_t length) {
    std::vector<unsigned char> packet(length + 1);
    packet[0] = static_cast<unsigned char>(kind);
    if (length)
        std::memcpy(packet.data() + 1, data, length);
    const ssize_t sent = dev->peer >= 0 ? ::write(dev->fd, packet.data(), packet.size())
                                        : ::send(dev->fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (sent < 0) {
        dev->error = L"send failed";
        return -1;
    }
    return int(length);
}

// The next packet of that kind within the time (-1: no limit), others dropped; -1 on a closed node or
// an error, 0 when the time ran out.
int receive(hid_device* dev, char kind, unsigned char* data, size_t length, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    unsigned char packet[4096];
    for (;;) {
        int wait = -1;
        if (milliseconds >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = int(std::max<long long>(0, left.count()));
        }
        pollfd fds{dev->fd, POLLIN, 0};
        const int ready = ::poll(&fds, 1, wait);
        if (ready < 0) {
            dev->error = L"poll failed";
            return -1;
        }
        if (ready == 0)
            return 0;
        const ssize_t got = dev->peer >= 0 ? ::read(dev->fd, packet, sizeof packet)
                                           : ::recv(dev->fd, packet, sizeof packet, 0);
        if (got <= 0) {
            dev->error = L"Input/output error";
            return -1;
        }
        if (char(packet[0]) != kind)
            continue;
        const size_t size = std::min(size_t(got - 1), length);
        std::memcpy(data, packet + 1, size);
        return int(size);
    }
}

} // namespace

extern "C" {

// How often hid_read_timeout was called in this process.
int hid_stand_in_read_calls() {
    return gReadCalls.load();
}

int HID_API_EXPORT HID_API_CALL hid_init(void) {
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    return 0;
}

const char* HID_API_EXPORT HID_API_CALL hid_version_str(void) {
    return "stand-in";
}

hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                           unsigned short product_id) {
    const std::string root = folder();
    DIR* directory = root.empty() ? nullptr : ::opendir(root.c_str());
    if (!directory)
        return nullptr;
    hid_device_info* first = nullptr;
    hid_device_info** next = &first;
    while (dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.find('.') != std::string::npos)
            continue;
        hid_device_info info{};
        if (!readIds(root + "/" + name, &info))
            continue;
        if ((vendor_id && info.vendor_id != vendor_id) || (product_id && info.product_id != product_id)) {
            freeStrings(&info);
            continue;
        }
        auto* item = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        *item = info;
        *next = item;
        next = &item->next;
    }
    ::closedir(directory);
    return first;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(hid_device_info* devs) {
    while (devs) {
        hid_device_info* next = devs->next;
        freeStrings(devs);
        std::free(devs);
        devs = next;
    }
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev);

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    // A lock per open, so a second open in this process is refused as well as another program's.
    const int single = ::open((std::string(path) + ".single").c_str(), O_RDONLY | O_CLOEXEC);
    if (single >= 0 && ::flock(single, LOCK_EX | LOCK_NB) != 0) {
        ::close(single);
        gGlobalError = L"open failed";
        errno = EBUSY;
        return nullptr;
    }
    auto* dev = new hid_device_;
    dev->singleOpenLock = single;
    struct stat node {};
    if (::stat(path, &node) == 0 && S_ISCHR(node.st_mode) && readIds(path, &dev->info)) {
        dev->fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (dev->fd >= 0 && ::unlockpt(dev->fd) == 0 && ::ptsname_r(dev->fd, name, sizeof name) == 0)
            dev->peer = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FILE* delay = std::fopen((std::string(path) + ".closedelay").c_str(), "r")) {
            if (std::fscanf(delay, "%d", &dev->closeDelayMs) != 1)
                dev->closeDelayMs = 0;
            std::fclose(delay);
        }
        if (dev->fd >= 0 && dev->peer >= 0)
            return dev;
        hid_close(dev);
        gGlobalError = L"open failed";
        errno = EIO;
        return nullptr;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    dev->fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (dev->fd < 0 || ::connect(dev->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !readIds(path, &dev->info)) {
        const int error = errno;
        if (dev->fd >= 0)
            ::close(dev->fd);
        if (dev->singleOpenLock >= 0)
            ::close(dev->singleOpenLock);
        delete dev;
        gGlobalError = L"open failed";
        errno = error ? error : ENOENT;
        return nullptr;
    }
    return dev;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short, unsigned short, const wchar_t*) {
    return nullptr;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (!dev)
        return;
    if (dev->closeDelayMs > 0)
        ::usleep(useconds_t(dev->closeDelayMs) * 1000);
    if (dev->fd >= 0)
        ::close(dev->fd);
    if (dev->peer >= 0)
        ::close(dev->peer);
    if (dev->singleOpenLock >= 0)
        ::close(dev->singleOpenLock);
    freeStrings(&dev->info);
    delete dev;
}

hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* dev) {
    return dev ? &dev->info : nullptr;
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    return sendPacket(dev, 'W', data, length);
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char* data,
                                                        size_t length) {
    return sendPacket(dev, 'S', data, length);
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
    const unsigned char request[3] = {data[0], static_cast<unsigned char>(length & 0xFF),
                                      static_cast<unsigned char>(length >> 8)};
    if (sendPacket(dev, 'G', request, sizeof request) < 0)
        return -1;
    const int got = receive(dev, 'F', data, length, 2000);
    return got > 0 ? got : -1;
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                                 int milliseconds) {
    ++gReadCalls;
    return receive(dev, 'I', data, length, milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    return hid_read_timeout(dev, data, length, -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device*, int) {
    return 0;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
    return dev ? dev->error.c_str() : gGlobalError.c_str();
}

// No hot-plug monitor: the watcher falls back to listing the folder.
struct udev_monitor* udev_monitor_new_from_netlink(struct udev*, const char*) {
    return nullptr;
}

} // extern "C"
