// What a window manager would do or see, for the windows titled as given:
//   x11_window close <title>     sends each the close request of a close button (WM_DELETE_WINDOW); exits 1
//                                when there is none
//   x11_window visible <title>   prints how many of them are mapped and viewable

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool titled(Display* display, Window window, const char* title) {
  XTextProperty name{};
  if (!XGetWMName(display, window, &name) || !name.value) return false;
  const bool same = std::string(reinterpret_cast<const char*>(name.value), name.nitems) == title;
  XFree(name.value);
  return same;
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Calls act on every window under parent titled `title`; the number of windows for which it returned true.
template <typename Act>
int for_each_titled(Display* display, Window parent, const char* title, Act act) {
  Window root = 0, parent_of = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &parent_of, &children, &count)) return 0;
  int closed = 0;
  for (unsigned int i = 0; i < count; ++i) {
    if (titled(display, children[i], title) && act(children[i])) ++closed;
    closed += for_each_titled(display, children[i], title, act);
  }
  if (children) XFree(children);
  return closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "close") != 0 && std::strcmp(argv[1], "visible") != 0)) {
    std::fprintf(stderr, "usage: x11_window close|visible <title>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x11_window: no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  if (std::strcmp(argv[1], "visible") == 0) {
    const int shown = for_each_titled(display, root, argv[2], [&](Window window) { return viewable(display, window); });
    std::printf("%d\n", shown);
    XCloseDisplay(display);
    return 0;
  }
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const int closed = for_each_titled(display, root, argv[2], [&](Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    return XSendEvent(display, window, False, NoEventMask, &event) != 0;
  });
  XFlush(display);
  XCloseDisplay(display);
  return closed > 0 ? 0 : 1;
}
