// Reaches for a symbol that exists inside the library but is not part of its interface; the
// link must fail.
#include <string>
namespace ov {
enum class SettingId;
std::string Setting(SettingId id);
}  // namespace ov
int main() {
    return static_cast<int>(ov::Setting(static_cast<ov::SettingId>(0)).size());
}
