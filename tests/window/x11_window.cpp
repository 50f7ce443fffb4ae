// What a window manager or a tray host would do or see on the display:
//   x11_window close <title>     sends each window titled so the close request of a close button
//                                (WM_DELETE_WINDOW); exits 1 when there is none
//   x11_window visible <title>   prints how many windows titled so are mapped and viewable
//   x11_window menu              prints the id of a viewable popup menu (a top-level override-redirect window
//                                that is no tooltip); exits 1 when none is shown
//   x11_window owned <selection> exits 0 when the selection (_NET_SYSTEM_TRAY_S0, say) has an owner, else 1
//   x11_window icon <x> <y>      prints the WM_CLASS instance of the innermost window at that point of the
//                                screen that has one and is viewable (a tray icon in its slot); exits 1 when none

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

bool has_window_type(Display* display, Window window, const char* wanted) {
  const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom wanted_atom = XInternAtom(display, wanted, False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, type, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) !=
          Success ||
      !data) {
    return false;
  }
  bool found = false;
  if (format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted_atom;
  }
  XFree(data);
  return found;
}

// A popup menu: a top-level window that bypasses the window manager (override-redirect) and is no tooltip. Qt
// types the tray's menu _NET_WM_WINDOW_TYPE_NORMAL, so the type alone does not tell.
bool popup_menu(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.override_redirect &&
         attributes.map_state == IsViewable && !has_window_type(display, window, "_NET_WM_WINDOW_TYPE_TOOLTIP");
}

// Calls `visit` on every window under `parent`, depth first; the number of windows for which it returned true.
int for_each_window(Display* display, Window parent, const std::function<bool(Window)>& visit) {
  Window root = 0, parent_of = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &parent_of, &children, &count)) return 0;
  int counted = 0;
  for (unsigned int i = 0; i < count; ++i) {
    if (visit(children[i])) ++counted;
    counted += for_each_window(display, children[i], visit);
  }
  if (children) XFree(children);
  return counted;
}

int close_titled(Display* display, const char* title) {
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const int closed = for_each_window(display, DefaultRootWindow(display), [&](Window window) {
    if (!titled(display, window, title)) return false;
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
  return closed > 0 ? 0 : 1;
}

int count_visible(Display* display, const char* title) {
  std::printf("%d\n", for_each_window(display, DefaultRootWindow(display), [&](Window window) {
                return titled(display, window, title) && viewable(display, window);
              }));
  return 0;
}

int shown_menu(Display* display) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 1;
  Window menu = None;
  for (unsigned int i = 0; i < count && menu == None; ++i) {
    if (popup_menu(display, children[i])) menu = children[i];
  }
  if (children) XFree(children);
  if (menu == None) return 1;
  std::printf("%lu\n", menu);
  return 0;
}

int selection_owned(Display* display, const char* selection) {
  return XGetSelectionOwner(display, XInternAtom(display, selection, False)) != None ? 0 : 1;
}

int icon_at(Display* display, int x, int y) {
  std::string found;
  Window window = DefaultRootWindow(display);
  for (;;) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
      if (hint.res_name) found = hint.res_name;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    Window child = None;
    int child_x = 0, child_y = 0;
    if (!XTranslateCoordinates(display, DefaultRootWindow(display), window, x, y, &child_x, &child_y, &child) ||
        child == None || !viewable(display, child)) {
      break;
    }
    window = child;
  }
  if (found.empty()) return 1;
  std::printf("%s\n", found.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const bool known = ((command == "close" || command == "visible" || command == "owned") && argc == 3) ||
                     (command == "menu" && argc == 2) || (command == "icon" && argc == 4);
  if (!known) {
    std::fprintf(stderr, "usage: x11_window close|visible <title> | menu | owned <selection> | icon <x> <y>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x11_window: no display\n");
    return 2;
  }
  // A window may go between listing it and asking after it; that call fails and the window is passed over,
  // rather than Xlib's default handler ending the program.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int result = 0;
  if (command == "close") result = close_titled(display, argv[2]);
  if (command == "visible") result = count_visible(display, argv[2]);
  if (command == "menu") result = shown_menu(display);
  if (command == "owned") result = selection_owned(display, argv[2]);
  if (command == "icon") result = icon_at(display, std::atoi(argv[2]), std::atoi(argv[3]));
  XCloseDisplay(display);
  return result;
}
