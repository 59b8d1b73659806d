#include "Xml.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbra
{
namespace
{
class Descriptor
{
public:
    explicit Descriptor(int opened) : value(opened) {}
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    const int value;
};

bool isRegularFile(const struct stat& info)
{
    return S_ISREG(info.st_mode);
}
} // namespace

std::optional<juce::MemoryBlock> readSmallFile(const juce::File& file, std::size_t limit)
{
    const auto& path = file.getFullPathName();
    // The type is checked before opening, since opening a device can do something of its own, and
    // again on what was opened: a pipe put in the file's place meanwhile cannot block the open,
    // which does not wait.
    struct stat info
    {
    };
    if (::stat(path.toRawUTF8(), &info) != 0 || !isRegularFile(info))
        return std::nullopt;
    const Descriptor in(::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.value < 0 || ::fstat(in.value, &info) != 0 || !isRegularFile(info))
        return std::nullopt;

    juce::MemoryBlock bytes(limit + 1);
    std::size_t total = 0;
    while (total < bytes.getSize())
    {
        const auto got =
            ::read(in.value, static_cast<char*>(bytes.getData()) + total, bytes.getSize() - total);
        if (got == 0)
            break;
        if (got < 0 && errno != EINTR)
            return std::nullopt;
        total += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    if (total > limit)
        return std::nullopt;
    bytes.setSize(total);
    return bytes;
}
} // namespace nimbra
