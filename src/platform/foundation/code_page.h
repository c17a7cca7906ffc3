#pragma once
#include <string>
#include <string_view>

namespace ov::platform {

// Narrow text in the system's "ANSI" code page, the form the narrow Windows calls (ReportEventA,
// the event log's insertion strings) read. On Windows that is the active code page (CP_ACP);
// on Linux UTF-8 is both the ANSI and the UTF-8 code page. A text that cannot be converted
// gives an empty result; neither direction reads past its input.
std::wstring AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::wstring_view wide);

}  // namespace ov::platform
