// What the end-to-end tests ask the X server and the session bus, answered straight from them
// in plain lines the shell reads with `read`: no tool's text report to take apart. Exits 1 when
// there is no answer (no such window, property or name), 2 on a wrong command line.
//
// Usage: vantrel_probe COMMAND [ARGS...]
//   geometry WID         "X Y W H" of the window's outer corner in root coordinates
//   map-state WID        IsUnMapped, IsUnviewable or IsViewable
//   override-redirect WID  yes or no
//   top-level WID        true (exit 0) when the window's parent is the root window
//   wm-state WID         Normal, Iconic or Withdrawn (the ICCCM WM_STATE)
//   net-wm-state WID     the _NET_WM_STATE atoms, separated by ", "
//   shape WID            "X Y W H" of the window's bounding shape
//   work-area            "X Y W H" of the first desktop's _NET_WORKAREA
//   find-tray-panel      the id of trayer's panel window
//   find-class WID CLASS "ID X Y W H" of the first window under WID whose WM_CLASS instance
//                        and class are both CLASS, at its place in root coordinates
//   pixel X Y            "R G B" of one pixel of the root window as it is now
//   sni-string SERVICE PATH PROPERTY
//                        a string property of the StatusNotifierItem as GetAll gives it
//   dbus-menu SERVICE PATH
//                        one line per entry of the menu's first level, as GetLayout gives it:
//                        "ID|TYPE|LABEL|ENABLED|VISIBLE" (True or False)
//   json JSON KEY...     one line per KEY of a JSON object (or of a list's first object):
//                        numbers and strings as they are, true or false, a list's items
//                        separated by spaces, an empty line for a key it lacks
//   json-length JSON     how many items a JSON list holds
//   json-index JSON TEXT where TEXT first stands in a JSON list, from 0; -1 where it does not
#include "status_notifier_types.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template<typename T> Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

xcb_connection_t *c = nullptr;
xcb_screen_t *screen = nullptr;

std::optional<std::uint32_t> number(const char *text)
{
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (*end != '\0' || value > 0xffffffffUL)
        return std::nullopt;
    return std::uint32_t(value);
}

xcb_atom_t atom(const char *name, bool onlyIfExists = true)
{
    auto reply = own(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string atomName(xcb_atom_t a)
{
    auto reply = own(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
    if (!reply)
        return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       size_t(xcb_get_atom_name_name_length(reply.get())));
}

Reply<xcb_get_property_reply_t> property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    auto reply =
        own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr));
    if (reply && reply->type == XCB_ATOM_NONE)
        reply.reset();
    return reply;
}

// The strings of a property made of NUL-separated strings (WM_CLASS).
std::vector<std::string> strings(xcb_window_t w, xcb_atom_t name)
{
    std::vector<std::string> out;
    auto reply = property(w, name, XCB_ATOM_STRING);
    if (!reply || reply->format != 8)
        return out;
    const char *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    std::string all(value, size_t(length));
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\0', start);
        out.push_back(all.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

std::string text(xcb_window_t w, xcb_atom_t name)
{
    auto reply = property(w, name, XCB_GET_PROPERTY_TYPE_ANY);
    if (!reply || reply->format != 8)
        return {};
    const char *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return std::string(value, strnlen(value, size_t(xcb_get_property_value_length(reply.get()))));
}

std::vector<xcb_window_t> children(xcb_window_t w)
{
    auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree)
        return {};
    const xcb_window_t *first = xcb_query_tree_children(tree.get());
    return {first, first + xcb_query_tree_children_length(tree.get())};
}

// Where a window's outer corner (its border included) is on the root window, and its size.
bool geometry(xcb_window_t w, int &x, int &y, int &width, int &height)
{
    auto g = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!g)
        return false;
    const auto border = std::int16_t(g->border_width);
    auto t = own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, w, g->root, std::int16_t(-border), std::int16_t(-border)),
        nullptr));
    if (!t)
        return false;
    x = t->dst_x;
    y = t->dst_y;
    width = g->width;
    height = g->height;
    return true;
}

Reply<xcb_get_window_attributes_reply_t> attributes(xcb_window_t w)
{
    return own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
}

int printGeometry(xcb_window_t w)
{
    int x = 0, y = 0, width = 0, height = 0;
    if (!geometry(w, x, y, width, height))
        return 1;
    std::printf("%d %d %d %d\n", x, y, width, height);
    return 0;
}

int mapState(xcb_window_t w)
{
    auto a = attributes(w);
    if (!a)
        return 1;
    static const char *const names[] = {"IsUnMapped", "IsUnviewable", "IsViewable"};
    if (a->map_state > 2)
        return 1;
    std::printf("%s\n", names[a->map_state]);
    return 0;
}

int overrideRedirect(xcb_window_t w)
{
    auto a = attributes(w);
    if (!a)
        return 1;
    std::printf("%s\n", a->override_redirect ? "yes" : "no");
    return 0;
}

int topLevel(xcb_window_t w)
{
    auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    return tree && tree->parent == screen->root ? 0 : 1;
}

int wmState(xcb_window_t w)
{
    const xcb_atom_t name = atom("WM_STATE");
    if (name == XCB_ATOM_NONE)
        return 1;
    auto reply = property(w, name, name);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 1;
    const auto state = *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    static const char *const names[] = {"Withdrawn", "Normal", "Zoom", "Iconic", "Inactive"};
    if (state > 4)
        return 1;
    std::printf("%s\n", names[state]);
    return 0;
}

int netWmState(xcb_window_t w)
{
    const xcb_atom_t name = atom("_NET_WM_STATE");
    if (name == XCB_ATOM_NONE)
        return 1;
    auto reply = property(w, name, XCB_ATOM_ATOM);
    if (!reply || reply->format != 32)
        return 1;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    std::string line;
    for (int i = 0; i < count; ++i)
        line += (i ? ", " : "") + atomName(atoms[i]);
    std::printf("%s\n", line.c_str());
    return 0;
}

int shape(xcb_window_t w)
{
    auto extents = own(xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, w), nullptr));
    if (!extents)
        return 1;
    std::printf("%d %d %d %d\n", extents->bounding_shape_extents_x,
                extents->bounding_shape_extents_y, extents->bounding_shape_extents_width,
                extents->bounding_shape_extents_height);
    return 0;
}

int workArea()
{
    const xcb_atom_t name = atom("_NET_WORKAREA");
    if (name == XCB_ATOM_NONE)
        return 1;
    auto reply = property(screen->root, name, XCB_ATOM_CARDINAL);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16)
        return 1;
    const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    std::printf("%u %u %u %u\n", v[0], v[1], v[2], v[3]);
    return 0;
}

// Depth first, in stacking order from the bottom, as a tree listing shows them.
xcb_window_t findWindow(xcb_window_t parent, const std::string &name, const std::string &instance,
                        const std::string &cls)
{
    for (const xcb_window_t w : children(parent)) {
        const auto classes = strings(w, XCB_ATOM_WM_CLASS);
        if (classes.size() >= 2 && classes[0] == instance && classes[1] == cls &&
            (name.empty() || text(w, XCB_ATOM_WM_NAME) == name))
            return w;
        if (const xcb_window_t found = findWindow(w, name, instance, cls))
            return found;
    }
    return XCB_WINDOW_NONE;
}

int findTrayPanel()
{
    const xcb_window_t w = findWindow(screen->root, "panel", "panel", "trayer");
    if (w == XCB_WINDOW_NONE)
        return 1;
    std::printf("0x%x\n", w);
    return 0;
}

int findClass(xcb_window_t under, const std::string &cls)
{
    const xcb_window_t w = findWindow(under, {}, cls, cls);
    int x = 0, y = 0, width = 0, height = 0;
    if (w == XCB_WINDOW_NONE || !geometry(w, x, y, width, height))
        return 1;
    std::printf("0x%x %d %d %d %d\n", w, x, y, width, height);
    return 0;
}

int channel(std::uint32_t value, std::uint32_t mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return int((((value >> shift) & mask) * 255 + mask / 2) / mask);
}

int pixel(std::uint32_t x, std::uint32_t y)
{
    if (x >= screen->width_in_pixels || y >= screen->height_in_pixels)
        return 1;
    auto image = own(xcb_get_image_reply(c,
                                         xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                                       std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
                                         nullptr));
    if (!image)
        return 1;
    const xcb_visualtype_t *visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual;
         xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == image->visual) {
                visual = v.data;
                break;
            }
        }
    }
    const int length = xcb_get_image_data_length(image.get());
    if (!visual || length < 1)
        return 1;
    const std::uint8_t *data = xcb_get_image_data(image.get());
    const xcb_setup_t *setup = xcb_get_setup(c);
    int bytes = 4;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == image->depth)
            bytes = f.data->bits_per_pixel / 8;
    }
    if (bytes < 1 || bytes > 4 || length < bytes)
        return 1;
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const int at = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST ? i : bytes - 1 - i;
        value |= std::uint32_t(data[at]) << (8 * i);
    }
    std::printf("%d %d %d\n", channel(value, visual->red_mask), channel(value, visual->green_mask),
                channel(value, visual->blue_mask));
    return 0;
}

// Asks the session bus, where an unanswered call gives up after a while of its own.
QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                  const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

bool failed(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return false;
    std::fprintf(stderr, "vantrel_probe: %s\n", qPrintable(reply.errorMessage()));
    return true;
}

int usage();

int sniString(const QString &service, const QString &path, const QString &name)
{
    const QDBusMessage reply =
        call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("GetAll"), {QStringLiteral("org.kde.StatusNotifierItem")});
    if (failed(reply) || reply.arguments().isEmpty())
        return 1;
    QVariantMap properties;
    reply.arguments().constFirst().value<QDBusArgument>() >> properties;
    const QVariant value = properties.value(name);
    if (value.typeId() != QMetaType::QString)
        return 1;
    std::printf("%s\n", qPrintable(value.toString()));
    return 0;
}

// A dbusmenu entry's property, or what the protocol says it is when the menu leaves it out.
QString entryValue(const QVariantMap &properties, const QString &key, const QString &otherwise)
{
    const auto found = properties.constFind(key);
    if (found == properties.constEnd())
        return otherwise;
    if (found->typeId() == QMetaType::Bool)
        return found->toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return found->toString();
}

int dbusMenu(const QString &service, const QString &path)
{
    const QDBusMessage reply = call(service, path, QStringLiteral("com.canonical.dbusmenu"),
                                    QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (failed(reply) || reply.arguments().size() < 2)
        return 1;
    DBusMenuLayout root;
    reply.arguments().at(1).value<QDBusArgument>() >> root;
    for (const QDBusVariant &child : std::as_const(root.children)) {
        DBusMenuLayout entry;
        child.variant().value<QDBusArgument>() >> entry;
        const QVariantMap &p = entry.properties;
        std::printf("%d|%s|%s|%s|%s\n", entry.id,
                    qPrintable(entryValue(p, QStringLiteral("type"), QStringLiteral("standard"))),
                    qPrintable(entryValue(p, QStringLiteral("label"), QString())),
                    qPrintable(entryValue(p, QStringLiteral("enabled"), QStringLiteral("True"))),
                    qPrintable(entryValue(p, QStringLiteral("visible"), QStringLiteral("True"))));
    }
    return 0;
}

QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QStringList items;
        for (const QJsonValue &item : value.toArray())
            items.append(jsonText(item));
        return items.join(QLatin1Char(' '));
    }
    default:
        return {};
    }
}

int json(int argc, char **argv)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(argv[2]), &error);
    QJsonObject object = document.object();
    if (document.isArray() && !document.array().isEmpty())
        object = document.array().first().toObject();
    if (error.error != QJsonParseError::NoError || object.isEmpty()) {
        std::fprintf(stderr, "vantrel_probe: no JSON object: %s\n",
                     qPrintable(error.errorString()));
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const QString line = jsonText(object.value(QString::fromUtf8(argv[i])));
        std::printf("%s\n", line.toUtf8().constData());
    }
    return 0;
}

// A JSON list, or a failure said on standard error.
bool jsonList(const char *text, QJsonArray &list)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        std::fprintf(stderr, "vantrel_probe: no JSON list: %s\n", qPrintable(error.errorString()));
        return false;
    }
    list = document.array();
    return true;
}

int jsonLength(char **argv)
{
    QJsonArray list;
    if (!jsonList(argv[2], list))
        return 1;
    std::printf("%d\n", int(list.size()));
    return 0;
}

int jsonIndex(char **argv)
{
    QJsonArray list;
    if (!jsonList(argv[2], list))
        return 1;
    std::printf("%d\n", int(list.toVariantList().indexOf(QString::fromUtf8(argv[3]))));
    return 0;
}

int dbus(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerStatusNotifierTypes();
    const QStringList args = app.arguments();
    if (args.at(1) == QLatin1String("sni-string") && args.size() == 5)
        return sniString(args.at(2), args.at(3), args.at(4));
    if (args.at(1) == QLatin1String("dbus-menu") && args.size() == 4)
        return dbusMenu(args.at(2), args.at(3));
    return usage();
}

int usage()
{
    std::fprintf(stderr, "usage: vantrel_probe geometry|map-state|override-redirect|top-level|"
                         "wm-state|net-wm-state|shape WID; work-area; find-tray-panel; "
                         "find-class WID CLASS; pixel X Y; sni-string SERVICE PATH PROPERTY; "
                         "dbus-menu SERVICE PATH; json JSON KEY...; json-length JSON; "
                         "json-index JSON TEXT\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "sni-string" || command == "dbus-menu")
        return dbus(argc, argv);
    if (command == "json")
        return argc >= 4 ? json(argc, argv) : usage();
    if (command == "json-length")
        return argc == 3 ? jsonLength(argv) : usage();
    if (command == "json-index")
        return argc == 4 ? jsonIndex(argv) : usage();
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "vantrel_probe: cannot connect to the X server\n");
        return 1;
    }
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    int status = 2;
    if (command == "work-area" && argc == 2) {
        status = workArea();
    } else if (command == "find-tray-panel" && argc == 2) {
        status = findTrayPanel();
    } else if (command == "pixel" && argc == 4) {
        const auto x = number(argv[2]), y = number(argv[3]);
        status = x && y ? pixel(*x, *y) : usage();
    } else if (command == "find-class" && argc == 4) {
        const auto w = number(argv[2]);
        status = w ? findClass(*w, argv[3]) : usage();
    } else if (argc == 3) {
        const auto parsed = number(argv[2]);
        if (!parsed) {
            status = usage();
        } else {
            const xcb_window_t w = *parsed;
            if (command == "geometry")
                status = printGeometry(w);
            else if (command == "map-state")
                status = mapState(w);
            else if (command == "override-redirect")
                status = overrideRedirect(w);
            else if (command == "top-level")
                status = topLevel(w);
            else if (command == "wm-state")
                status = wmState(w);
            else if (command == "net-wm-state")
                status = netWmState(w);
            else if (command == "shape")
                status = shape(w);
            else
                status = usage();
        }
    } else {
        status = usage();
    }
    xcb_disconnect(c);
    return status;
}
