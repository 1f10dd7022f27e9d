/*
 * Maps the session record file into this process and converts the record's length-prefixed
 * strings. GetZuvoData maps the file named by ZUVO_SESSION on its first call and hands the same
 * pointer to every later call; any failure ends the process through refuse. readShort and
 * writeShort move text between QString and ShortString, and sessionFields lists the record's
 * fields with their offsets.
 */
#include "host/zuvo_dll.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
[[noreturn]] void refuse(const char* what, const char* path) {
    std::fprintf(stderr, "zuvo_dll: session record %s%s%s\n", what, path ? ": " : "", path ? path : "");
    std::fflush(stderr);
    // _Exit skips atexit handlers and static destructors; the status is 3 for every refusal.
    std::_Exit(3);
}

PZuvoDllData mapRecord() {
    const char* path = std::getenv("ZUVO_SESSION");
    if (!path || !*path) refuse("not handed over (ZUVO_SESSION is not set); start the program from the host shell", nullptr);
    const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);  // a FIFO in its place is refused, not waited on
    if (fd < 0) refuse(std::strerror(errno), path);
    struct stat st {};
    // fstat on the open descriptor checks the same file that gets mapped.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse("is not a regular file", path);
    }
    if (st.st_size < static_cast<off_t>(sizeof(TZuvoDllData))) {
        ::close(fd);
        refuse("is too short", path);
    }
    void* p = ::mmap(nullptr, sizeof(TZuvoDllData), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) refuse("cannot be mapped", path);
    return static_cast<PZuvoDllData>(p);
}
}  // namespace

ZUVO_DLL_EXPORT void GetZuvoData(PZuvoDllData* data) {
    // One record per process, mapped on first request and kept until exit.
    static PZuvoDllData record = mapRecord();
    *data = record;
}

namespace zuvo {

QString readShort(const ShortString& s) {
    return QString::fromLocal8Bit(s.text, s.len);
}

bool writeShort(ShortString& s, const QString& text) {
    QByteArray b = text.toLocal8Bit();
    // The limit counts bytes, not characters, so text whose 8-bit form exceeds 255 bytes is cut
    // and len becomes 255.
    const bool whole = b.size() <= 255;
    if (!whole) b.truncate(255);
    std::memcpy(s.text, b.constData(), static_cast<std::size_t>(b.size()));
    s.len = static_cast<std::uint8_t>(b.size());
    return whole;
}

}  // namespace zuvo

namespace zuvo {
const std::vector<SessionField>& sessionFields() {
    static const std::vector<SessionField> fields = {
#define ZUVO_SESSION_FIELD(name, kind) {#name, offsetof(TZuvoDllData, name), SessionField::kind},
#include "host/session_fields.inc"
#undef ZUVO_SESSION_FIELD
    };
    return fields;
}
}  // namespace zuvo
