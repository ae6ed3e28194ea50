// Start-up of a window program as the X server sees it: starts the program and times, from just before the
// fork, the moment its top-level window is mapped and the moment it is first drawn into; then, once the
// program has gone idle, reads its memory from /proc and ends it.
//   window_map [--trace] PROGRAM [ARGS...]
// Prints one line: map_ms paint_ms rss_kb pss_kb private_kb (tab-separated). --trace also prints every
// window event on stderr.
//
// The window counts as the program's when its _NET_WM_PID names the child (Qt sets it before mapping).
// "Drawn into" is the first damage (X DAMAGE extension) of that window after it was mapped: Qt paints only
// once the server has exposed the mapped window, so this is when the user sees the content.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

bool trace = false;

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The _NET_WM_PID of a window, or -1.
long window_pid(xcb_connection_t* c, xcb_atom_t net_wm_pid, xcb_window_t w) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || xcb_get_property_value_length(r.get()) != 4) {
        return -1;
    }
    return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
}

// Process CPU time in clock ticks (utime + stime), or -1 once the process is gone.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return -1;
    }
    // Fields after the command name, which may hold spaces, start after the last ')'.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// Resident, proportional and private (clean + dirty) memory in kB from smaps_rollup.
struct Memory {
    long rss = -1, pss = -1, priv = 0;
};

Memory memory_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    Memory m;
    std::string key;
    long kb = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (!(fields >> key >> kb)) {
            continue;
        }
        if (key == "Rss:") {
            m.rss = kb;
        } else if (key == "Pss:") {
            m.pss = kb;
        } else if (key == "Private_Clean:" || key == "Private_Dirty:") {
            m.priv += kb;
        }
    }
    return m;
}

// Waits until the process has used no CPU for `quiet_ms` (or `max_ms` passed): it has settled at idle.
void wait_idle(pid_t pid, int quiet_ms, int max_ms) {
    const double end = now_ms() + max_ms;
    long last = cpu_ticks(pid);
    double quiet_since = now_ms();
    while (now_ms() < end) {
        usleep(50 * 1000);
        const long t = cpu_ticks(pid);
        if (t != last) {
            last = t;
            quiet_since = now_ms();
        } else if (now_ms() - quiet_since >= quiet_ms) {
            return;
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "--trace") == 0) {
        trace = true;
        ++first;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: window_map [--trace] PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "window_map: cannot open the display\n");
        return 2;
    }
    const xcb_query_extension_reply_t* damage_ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage_ext || !damage_ext->present) {
        std::fprintf(stderr, "window_map: the X server has no DAMAGE extension\n");
        return 2;
    }
    Reply<xcb_damage_query_version_reply_t>(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_atom_t net_wm_pid = atom(c, "_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // Damage is watched from the creation of each top-level window, so no drawing can slip in before it.
    std::map<xcb_window_t, xcb_damage_damage_t> damages;
    xcb_flush(c);

    const double t0 = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[first], argv + first);
        std::perror("window_map: exec");
        _exit(127);
    }
    if (pid < 0) {
        std::perror("window_map: fork");
        return 2;
    }

    const int fd = xcb_get_file_descriptor(c);
    xcb_window_t mapped = XCB_WINDOW_NONE;
    double map_ms = -1, paint_ms = -1;
    const double deadline = t0 + 20000;
    while (paint_ms < 0 && now_ms() < deadline) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c)) {
                break;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "window_map: the program ended before its window was drawn\n");
                return 1;
            }
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(fd, &fds);
            timeval tv{0, 20 * 1000};
            select(fd + 1, &fds, nullptr, nullptr, &tv);
            continue;
        }
        const double t = now_ms() - t0;
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
            if (ev->parent == root) {
                const xcb_damage_damage_t d = xcb_generate_id(c);
                xcb_damage_create(c, d, ev->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                damages[ev->window] = d;
                xcb_flush(c);
            }
            if (trace) {
                std::fprintf(stderr, "%8.2f create 0x%x %dx%d\n", t, ev->window, ev->width, ev->height);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            auto* ev = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (trace) {
                std::fprintf(stderr, "%8.2f map 0x%x\n", t, ev->window);
            }
            if (mapped == XCB_WINDOW_NONE && ev->event == root &&
                window_pid(c, net_wm_pid, ev->window) == pid) {
                mapped = ev->window;
                map_ms = t;
            }
        } else if (type == damage_ext->first_event + XCB_DAMAGE_NOTIFY) {
            auto* ev = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            if (trace) {
                std::fprintf(stderr, "%8.2f damage 0x%x %dx%d\n", t, ev->drawable, ev->area.width,
                             ev->area.height);
            }
            if (ev->drawable == mapped) {
                paint_ms = t;
            }
        } else if (type == 0 && trace) {
            std::fprintf(stderr, "%8.2f X error %d\n", t,
                         reinterpret_cast<xcb_generic_error_t*>(e)->error_code);
        }
        std::free(e);
    }
    if (paint_ms < 0) {
        std::fprintf(stderr, "window_map: no window of the program was mapped and drawn in 20 s\n");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 1;
    }

    wait_idle(pid, 500, 5000);
    const Memory m = memory_of(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(c);
    std::printf("%.1f\t%.1f\t%ld\t%ld\t%ld\n", map_ms, paint_ms, m.rss, m.pss, m.priv);
    return 0;
}
