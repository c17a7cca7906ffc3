// Reaches for a symbol that exists inside the library but is not part of its interface; the
// link must fail.
#include <string>
namespace ov::foundation {
enum class SettingId;
std::string Setting(SettingId id);
}  // namespace ov::foundation
int main() {
    return static_cast<int>(
        ov::foundation::Setting(static_cast<ov::foundation::SettingId>(0)).size());
}
