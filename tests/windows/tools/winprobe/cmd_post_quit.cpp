// winprobe post-quit: posts WM_QUIT to the thread that owns a window, as
// another program (or a shutdown helper) may, without waiting on the target.
#include "probe.h"

namespace winprobe {
namespace {

int post_quit(const options& o)
{
    HWND top = target_window(o);
    long long code = o.integer("code", 0);
    o.check_all_used();
    DWORD thread = GetWindowThreadProcessId(top, nullptr);
    if (thread == 0 || !PostThreadMessageW(thread, WM_QUIT, static_cast<WPARAM>(code), 0))
        throw probe_failure("PostThreadMessage failed");
    emit("hwnd", hwnd_text(top));
    emit("thread", static_cast<long long>(thread));
    emit("posted", 1);
    return 0;
}
WINPROBE_COMMAND("post-quit", "--title T [--code N]   post WM_QUIT to the thread that owns the window", post_quit);

}  // namespace
}  // namespace winprobe
