// winprobe's common parts: options, escaped output, finding windows and
// controls, and main().
#include "probe.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>

namespace winprobe {

// ---- command line -------------------------------------------------------

options::options(std::vector<std::wstring> words)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::wstring& w = words[i];
        if (w.size() < 3 || w.compare(0, 2, L"--") != 0)
            throw usage_error("expected an option, got '" + utf8(w) + "'");
        if (i + 1 >= words.size())
            throw usage_error("option " + utf8(w) + " needs a value");
        values_.emplace(utf8(w.substr(2)), words[i + 1]);
        ++i;
    }
}

bool options::has(const std::string& name) const
{
    used_[name] = true;
    return values_.count(name) != 0;
}

std::wstring options::text(const std::string& name) const
{
    if (!has(name))
        throw usage_error("option --" + name + " is required");
    return values_.find(name)->second;
}

std::wstring options::text(const std::string& name, const std::wstring& fallback) const
{
    return has(name) ? values_.find(name)->second : fallback;
}

std::vector<std::wstring> options::all(const std::string& name) const
{
    used_[name] = true;
    std::vector<std::wstring> out;
    auto [first, last] = values_.equal_range(name);
    for (auto it = first; it != last; ++it)
        out.push_back(it->second);
    return out;
}

long long options::integer(const std::string& name, long long fallback) const
{
    if (!has(name))
        return fallback;
    std::wstring v = values_.find(name)->second;
    wchar_t* end = nullptr;
    long long n = std::wcstoll(v.c_str(), &end, 0);
    if (v.empty() || *end != L'\0')
        throw usage_error("option --" + name + " needs an integer, got '" + utf8(v) + "'");
    return n;
}

double options::seconds(const std::string& name, double fallback) const
{
    if (!has(name))
        return fallback;
    std::wstring v = values_.find(name)->second;
    wchar_t* end = nullptr;
    double s = std::wcstod(v.c_str(), &end);
    if (v.empty() || *end != L'\0' || s < 0)
        throw usage_error("option --" + name + " needs a number of seconds, got '" + utf8(v) + "'");
    return s;
}

void options::check_all_used() const
{
    for (const auto& [name, value] : values_)
        if (!used_.count(name))
            throw usage_error("unknown option --" + name + " for this command");
}

// ---- output ---------------------------------------------------------------

std::string utf8(const std::wstring& w)
{
    if (w.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring wide(const std::string& s)
{
    if (s.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string escape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                wchar_t buf[8];
                std::swprintf(buf, 8, L"\\x%02x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return utf8(out);
}

std::string hex(std::uint64_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

std::string hwnd_text(HWND h)
{
    return hex(reinterpret_cast<std::uintptr_t>(h));
}

void emit(const std::string& key, const std::string& value)
{
    std::string line = key + "=" + value + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void emit(const std::string& key, const std::wstring& value)
{
    emit(key, escape(value));
}

void emit(const std::string& key, long long value)
{
    emit(key, std::to_string(value));
}

// ---- windows --------------------------------------------------------------

namespace {
// A hung target must not hang the probe.
constexpr UINT send_timeout_ms = 5000;

BOOL CALLBACK collect_window(HWND h, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
    return TRUE;
}
} // namespace

std::wstring window_text(HWND h)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, send_timeout_ms, &length))
        return {};
    std::vector<wchar_t> buf(length + 2, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                             send_timeout_ms, &copied))
        return {};
    return std::wstring(buf.data(), std::min<std::size_t>(copied, buf.size() - 1));
}

std::wstring class_name(HWND h)
{
    wchar_t buf[256] = {};
    int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

window_filter read_window_filter(const options& o)
{
    window_filter f;
    if (o.has("title"))
        f.title = o.text("title");
    if (o.has("class"))
        f.class_name = o.text("class");
    if (o.has("hwnd"))
        f.handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(o.integer("hwnd", 0)));
    return f;
}

std::vector<HWND> top_windows(const window_filter& f)
{
    std::vector<HWND> all;
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> out;
    for (HWND h : all) {
        if (f.handle && h != *f.handle)
            continue;
        if (f.visible_only && !IsWindowVisible(h))
            continue;
        if (f.class_name && class_name(h) != *f.class_name)
            continue;
        if (f.title && window_text(h) != *f.title)
            continue;
        out.push_back(h);
    }
    return out;
}

HWND wait_for_window(const window_filter& f, double timeout_seconds)
{
    HWND first = nullptr;
    poll_until(
        [&] {
            const auto found = top_windows(f);
            first = found.empty() ? nullptr : found.front();
            return first != nullptr;
        },
        timeout_seconds);
    return first;
}

HWND target_window(const options& o)
{
    window_filter f = read_window_filter(o);
    double timeout = o.seconds("timeout", 10);
    if (!f.title && !f.class_name && !f.handle)
        throw usage_error("give --title, --class or --hwnd to choose the window");
    HWND h = wait_for_window(f, timeout);
    if (!h)
        throw probe_failure("no visible window matches within the timeout");
    return h;
}

std::vector<HWND> child_windows(HWND parent)
{
    std::vector<HWND> out;
    EnumChildWindows(parent, collect_window, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::wstring strip_mnemonic(const std::wstring& text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i; // "&&" is a literal ampersand, "&x" underlines x
        out += text[i];
    }
    return out;
}

bool control_selector_given(const options& o)
{
    return o.has("button") || o.has("control-text") || o.has("control-class") || o.has("control-id");
}

HWND find_control(HWND top, const options& o)
{
    std::optional<std::wstring> text, cls;
    std::optional<long long> id;
    if (o.has("button")) {
        text = o.text("button");
        cls = L"Button";
    }
    if (o.has("control-text"))
        text = o.text("control-text");
    if (o.has("control-class"))
        cls = o.text("control-class");
    if (o.has("control-id"))
        id = o.integer("control-id", 0);
    long long index = o.integer("index", 0);
    if (!text && !cls && !id)
        throw usage_error("choose the control with --button, --control-text, --control-class or --control-id");

    long long seen = 0;
    for (HWND c : child_windows(top)) {
        if (cls && _wcsicmp(class_name(c).c_str(), cls->c_str()) != 0)
            continue;
        if (id && GetDlgCtrlID(c) != *id)
            continue;
        if (text && strip_mnemonic(window_text(c)) != strip_mnemonic(*text))
            continue;
        if (seen++ == index)
            return c;
    }
    throw probe_failure("no control matches in window " + hwnd_text(top));
}

RECT rect_in_client(HWND window, HWND top)
{
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void sleep_ms(unsigned ms)
{
    Sleep(ms);
}

double now_seconds()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

bool poll_until(const std::function<bool()>& done, double timeout_seconds)
{
    const double deadline = now_seconds() + timeout_seconds;
    for (;;) {
        if (done())
            return true;
        if (now_seconds() >= deadline)
            return false;
        sleep_ms(30);
    }
}

bool wait_until_gone(HWND window, double timeout_seconds)
{
    return poll_until([window] { return !IsWindow(window) || !IsWindowVisible(window); }, timeout_seconds);
}

std::vector<command>& commands()
{
    static std::vector<command> all;
    return all;
}

} // namespace winprobe

namespace {

void print_usage(FILE* to)
{
    std::fputs("usage: winprobe COMMAND [--option value]...\n\n"
               "Windows are chosen by --title (exact caption), --class and/or --hwnd;\n"
               "commands wait up to --timeout seconds (default 10) for it to be visible.\n"
               "Controls are chosen by --button TEXT, --control-text, --control-class,\n"
               "--control-id and --index. Output: key=value lines, text escaped.\n"
               "Exit status: 0 done, 1 not found/timed out/failed, 2 usage error.\n\nCommands:\n",
               to);
    auto list = winprobe::commands();
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
    for (const auto& c : list)
        std::fprintf(to, "  %s %s\n", c.name, c.usage);
}

} // namespace

int main()
{
    _setmode(_fileno(stdout), _O_BINARY); // "\n" stays "\n": the output is parsed, not read by people
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> words(argv + std::min(argc, 1), argv + argc);
    LocalFree(argv);

    if (words.empty() || words[0] == L"--help" || words[0] == L"help") {
        print_usage(words.empty() ? stderr : stdout);
        return words.empty() ? 2 : 0;
    }
    std::string name = winprobe::utf8(words[0]);
    for (const auto& c : winprobe::commands()) {
        if (name != c.name)
            continue;
        try {
            winprobe::options o({words.begin() + 1, words.end()});
            return c.run(o);
        } catch (const winprobe::usage_error& e) {
            std::fprintf(stderr, "winprobe %s: %s\nusage: winprobe %s %s\n", c.name, e.what(), c.name, c.usage);
            return 2;
        } catch (const winprobe::probe_failure& e) {
            std::fprintf(stderr, "winprobe %s: %s\n", c.name, e.what());
            return 1;
        } catch (const winprobe::modifiers_lost& e) {
            std::fprintf(stderr, "winprobe %s: %s\n", c.name, e.what());
            return 3;
        }
    }
    std::fprintf(stderr, "winprobe: unknown command '%s'\n", name.c_str());
    print_usage(stderr);
    return 2;
}
