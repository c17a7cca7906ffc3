/*
 * Gives this machine's names and builds a Windows-style machine SID from Linux sources: the host
 * name, the resolver and the machine id file. MachineAccountSid matches the asked account against
 * the NetBIOS-style computer name, derives 16 bytes with an HMAC and packs the first 12 of them
 * into the SID. The helpers hand back an errno value, which the public calls turn into a
 * std::error_code. As long as the machine id and the SidKey setting stay the same, so does the
 * SID.
 */
#include "platform/integrity/host_identity.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>

#include "foundation/byte_order.h"
#include "foundation/settings.h"
#include "foundation/text_convert.h"
#include "platform/utils/wow64.h"

namespace ov::platform {
namespace {

constexpr std::size_t kNetbiosMax = 15;
constexpr unsigned int kMachineSidSize = 24;  // revision, count, authority, 4 sub-authorities

bool SystemHostName(std::string& name, int& error) {
    // gethostname() need not terminate a name it cuts short; the zeroed last byte, which it is not
    // told about, does.
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) {
        error = errno;
        return false;
    }
    name = buf;
    if (name.empty()) {
        error = ENOENT;
        return false;
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 32 hexadecimal digits (surrounding white space allowed) as 16 bytes.
bool Parse128(const std::string& text, unsigned char (&out)[16]) {
    std::size_t b = text.find_first_not_of(" \t\r\n");
    std::size_t e = text.find_last_not_of(" \t\r\n");
    // All-blank text leaves b at npos and is refused before e - b is used. The length must be
    // exactly 32, so a UUID written with dashes (36 characters) fails here.
    if (b == std::string::npos || e - b + 1 != 32) return false;
    for (std::size_t i = 0; i < 16; ++i) {
        // Two digits make one byte, high half first: "a7" gives 10 << 4 | 7 = 0xA7. A blank
        // between the digits gives -1 and is refused.
        const int hi = HexValue(text[b + 2 * i]);
        const int lo = HexValue(text[b + 2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

// The first line of the machine id file, read only from a regular file and no further than a
// machine id can be: a FIFO would hold the caller, a device would never end. stat() comes
// first so that a FIFO is never opened (that would take a waiting writer's data); the open
// does not block, and what it opened is checked again.
bool ReadMachineIdLine(const std::string& path, std::string& line, int& error) {
    constexpr std::size_t kMost = 64;  // 32 hex digits, a newline, room for blanks
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char buf[kMost];
    std::size_t got = 0;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) error = EINVAL;
    // One read may return less than asked, so this goes on until the buffer is full, the file ends
    // or a read fails. A longer file is simply cut at 64 bytes.
    while (ok && got < sizeof buf) {
        const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ok = false;
        }
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;
    line.assign(buf, got);
    // Without a newline find() gives npos and the whole text is kept.
    line = line.substr(0, line.find('\n'));
    return true;
}

bool MachineAppId(unsigned char (&appId)[16], int& error) {
    std::string text;
    if (!ReadMachineIdLine(foundation::Setting(foundation::SettingId::MachineIdFile), text, error))
        return false;
    unsigned char machine[16];
    unsigned char key[16];
    if (!Parse128(text, machine) ||
        !Parse128(foundation::Setting(foundation::SettingId::SidKey), key)) {
        error = EINVAL;
        return false;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    // The machine id is the HMAC key and the SidKey setting the message, so the id itself does not
    // appear in the SID. SHA-256 gives 32 bytes, of which the first 16 are kept.
    if (HMAC(EVP_sha256(), machine, sizeof machine, key, sizeof key, mac, &macLen) == nullptr ||
        macLen < 16) {
        error = EIO;
        return false;
    }
    std::memcpy(appId, mac, 16);
    // Marked as a random UUID, as systemd marks its app-specific ids.
    appId[6] = static_cast<unsigned char>((appId[6] & 0x0F) | 0x40);
    // The top two bits become 10: 0xF3 is masked to 0x33, then set to 0xB3. Bytes 6 and 8 both lie
    // in the 12 bytes the SID uses, so changing these marks would change every SID.
    appId[8] = static_cast<unsigned char>((appId[8] & 0x3F) | 0x80);
    return true;
}

bool NetbiosName(std::wstring& name, int& error) {
    std::string host;
    if (!SystemHostName(host, error)) return false;
    // Only the first label counts, cut to 15 characters and put in upper case:
    // "build-server-eu-01.lan" gives "BUILD-SERVER-EU". A host name that starts with a dot leaves
    // nothing and ends in ENOENT.
    const std::wstring wide = foundation::Utf8ToWide(host.substr(0, host.find('.')));
    name.clear();
    for (const wchar_t c : wide) {
        if (name.size() == kNetbiosMax) break;
        name.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));
    }
    if (name.empty()) {
        error = ENOENT;
        return false;
    }
    return true;
}

bool HostName(std::wstring& name, int& error) {
    std::string host;
    if (!SystemHostName(host, error)) return false;
    // A name that already has a dot is taken as full, which spares the resolver call and any wait
    // on the network. A failed lookup is no error: the short name is returned.
    if (host.find('.') == std::string::npos) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // With one socket type the resolver does not repeat each address per type; the canonical
        // name is read from the first entry.
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* result = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0) {
            if (result != nullptr && result->ai_canonname != nullptr &&
                result->ai_canonname[0] != '\0')
                host = result->ai_canonname;
            ::freeaddrinfo(result);
        }
    }
    name = foundation::Utf8ToWide(host);
    return true;
}

// The helpers above speak errno; the calls below give it in the system category.
std::error_code Errno(int value) {
    return {value, std::system_category()};
}

}  // namespace

// The error is written only on failure; on success the caller's value stays as it was.
bool NetbiosComputerName(std::wstring& name, std::error_code& error) {
    int e = 0;
    if (NetbiosName(name, e)) return true;
    error = Errno(e);
    return false;
}

bool FullyQualifiedHostName(std::wstring& name, std::error_code& error) {
    int e = 0;
    if (HostName(name, e)) return true;
    error = Errno(e);
    return false;
}

// Answers only for the computer's own name, compared without regard to case. The name and the
// machine id are checked before the buffer, so even a size query (null sid) can fail with their
// errors. A missing or short buffer sets sidSize to 24; on success sidSize is left as passed in.
bool MachineAccountSid(const std::wstring& accountName, unsigned char* sid, unsigned int& sidSize,
                       std::error_code& error) {
    std::wstring computer;
    if (!NetbiosComputerName(computer, error)) return false;
    std::wstring asked;
    for (const wchar_t c : accountName)
        asked.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));
    if (asked != computer) {
        error = Errno(ENOENT);  // no such account on this machine
        return false;
    }
    unsigned char appId[16];
    int e = 0;
    if (!MachineAppId(appId, e)) {
        error = Errno(e);
        return false;
    }
    if (sid == nullptr || sidSize < kMachineSidSize) {
        sidSize = kMachineSidSize;
        error = errc::buffer_too_small;
        return false;
    }
    sid[0] = 1;  // revision
    sid[1] = 4;  // sub-authority count
    const unsigned char ntAuthority[6] = {0, 0, 0, 0, 0, 5};
    std::memcpy(sid + 2, ntAuthority, sizeof ntAuthority);
    foundation::PutLe32(sid + 8, 21);  // non-unique domain / machine
    // Application id bytes 0 to 11 become the last three sub-authorities, at offsets 12, 16 and
    // 20; bytes 12 to 15 are not used.
    for (int i = 0; i < 3; ++i)
        foundation::PutLe32(sid + 12 + 4 * i, foundation::GetLe32(appId + 4 * i));
    return true;
}

bool OperatingSystemIs64Bit() {
    return SystemIs64Bit();
}

// A SID is 8 header bytes plus 4 for each sub-authority, at most 15 of them: a count of 4 needs 8
// + 4 * 4 = 24 bytes. A larger size passes too, so bytes after the SID are allowed.
bool IsValidSid(const unsigned char* sid, std::size_t size) {
    if (sid == nullptr || size < 8) return false;
    if (sid[0] != 1 || sid[1] > 15) return false;
    return size >= 8 + 4 * static_cast<std::size_t>(sid[1]);
}

}  // namespace ov::platform
