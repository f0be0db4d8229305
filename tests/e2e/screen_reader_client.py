#!/usr/bin/python3
"""The gauge as a screen reader hears it: read through libatspi (pyatspi) inside its event loop,
where names, roles and descriptions come from libatspi's cache and stay current only through the
events the application sends. Run by e2e_screen_reader.sh with Debian's own python3.

  screen_reader_client.py GAUGE_PID DOWNLOAD_RATE UPLOAD_RATE

Finds the gauge by its process, reads the meter idle and prints READY; the caller then starts
traffic at the two rates (bytes per second, as the gauge counts them) for a few seconds. It waits
to read those rates, then to read them fall below a quarter (the gauge eases them down, so not yet
to nothing), then asks every object of the gauge for all its properties at once, interface by
interface, as zbus-based readers do, and checks the gauge keeps running. One line per check:
"PASS: what" or "FAIL: what (detail)"; the exit status is 0 when every check passed. Stops itself
after a minute whatever happens.
"""

import re
import signal
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

METER_NAME = "Net Vantrel network throughput"
APPLICATION_NAME = "Net Vantrel"
IDLE = "Download 0.0 B/s, upload 0.0 B/s"
READOUT = re.compile(r"^Download ([0-9.]+) (B|KB|MB|GB)/s, upload ([0-9.]+) (B|KB|MB|GB)/s$")
UNITS = {"B": 1, "KB": 1024, "MB": 1024**2, "GB": 1024**3}
PROPERTIES = "org.freedesktop.DBus.Properties"
ATSPI = "org.a11y.atspi."
# What a reader listens to; Qt sends an event only once someone listens for it.
EVENTS = [
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-value",
    "object:value-changed",
    "object:state-changed",
    "object:children-changed",
    "window:activate",
    "focus:",
]
FIND_S = 30
TRAFFIC_S = 20
SETTLE_S = 30
TICK_MS = 100

failures = 0


def report(ok, what, detail=""):
    global failures
    if ok:
        print("PASS: " + what, flush=True)
    else:
        failures += 1
        print("FAIL: %s%s" % (what, " (%s)" % detail if detail else ""), flush=True)


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def rates(text):
    """(download, upload) in bytes per second from a readout, or None."""
    m = READOUT.match(text or "")
    if not m:
        return None
    return float(m.group(1)) * UNITS[m.group(2)], float(m.group(3)) * UNITS[m.group(4)]


def near(value, want):
    return 0.8 * want <= value <= 1.25 * want


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000,
                                None).unpack()[0]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def call(bus, name, path, member, args):
    """The unpacked reply, or the D-Bus error's name."""
    try:
        reply = bus.call_sync(name, path, PROPERTIES, member, args, None,
                              Gio.DBusCallFlags.NONE, 5000, None)
        return True, reply.unpack()
    except GLib.Error as error:
        return False, Gio.DBusError.get_remote_error(error) or error.message


def walk(accessible):
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


class Reader:
    def __init__(self, pid, download, upload):
        self.pid = pid
        self.download = download
        self.upload = upload
        self.app = None
        self.meter = None
        self.heard = 0
        self.readings = []
        self.state = "find"
        self.deadline = time.monotonic() + FIND_S

    # --- events ----------------------------------------------------------------------------

    def on_event(self, event):
        if self.meter is None or event.type != "object:property-change:accessible-description":
            return
        try:
            if event.source.path == self.meter.path:
                self.heard += 1
        except Exception:  # a source gone away is no news of the meter
            pass

    # --- reading ---------------------------------------------------------------------------

    def direct_description(self):
        """What the meter answers when asked, past libatspi's cache."""
        ok, value = call(a11y_bus(), self.app.app.bus_name, self.meter.path, "Get",
                         GLib.Variant("(ss)", (ATSPI + "Accessible", "Description")))
        return value[0] if ok else "error " + value

    def read(self):
        text = self.meter.description  # the cached reading, as a reader gets it
        if not self.readings or self.readings[-1] != text:
            self.readings.append(text)
        return text

    def find(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != self.pid:
                    continue
            except GLib.Error:
                continue
            for accessible in walk(app):
                if accessible.name == METER_NAME:
                    self.app, self.meter = app, accessible
                    return True
        return False

    # --- the run ---------------------------------------------------------------------------

    def tick(self):
        try:
            return self.step()
        except Exception as error:  # any failure of the client ends the run, reported
            report(False, "the reader runs to the end", "%s in state %s" % (error, self.state))
            pyatspi.Registry.stop()
            return False

    def step(self):
        now = time.monotonic()
        if self.state == "find":
            if not self.find():
                if now > self.deadline:
                    report(False, "the reader finds the meter", "no object named %r" % METER_NAME)
                    pyatspi.Registry.stop()
                    return False
                return True
            report(self.app.name == APPLICATION_NAME,
                   "the application is listed as %r" % APPLICATION_NAME, "it is %r" % self.app.name)
            report(self.meter.getRole() == pyatspi.ROLE_STATUS_BAR,
                   "the meter's role is one readers know: status bar",
                   "it is %r" % self.meter.getRoleName())
            idle = self.read()
            report(idle == IDLE, "idle, the meter reads %r" % IDLE, "it reads %r" % idle)
            print("READY", flush=True)
            self.state, self.deadline = "traffic", now + TRAFFIC_S
        elif self.state == "traffic":
            shown = rates(self.read())
            if shown and near(shown[0], self.download) and near(shown[1], self.upload):
                report(True, "under traffic the reader reads the rates: %r" % self.readings[-1])
                self.state, self.deadline = "settle", now + SETTLE_S
            elif now > self.deadline:
                report(False, "under traffic the reader reads the rates",
                       "read %r while the meter answered %r"
                       % (self.readings, self.direct_description()))
                self.state, self.deadline = "settle", now + SETTLE_S
        elif self.state == "settle":
            # The gauge eases its rates down by an eighth a second: a quarter is 11 s away.
            shown = rates(self.read())
            if shown and 0 < shown[0] < self.download / 4 and 0 < shown[1] < self.upload / 4:
                report(True, "after the traffic the reader reads the rates fall: %r"
                       % self.readings[-1])
                self.state = "getall"
            elif now > self.deadline:
                report(False, "after the traffic the reader reads the rates fall",
                       "read %r while the meter answered %r"
                       % (self.readings[-3:], self.direct_description()))
                self.state = "getall"
        elif self.state == "getall":
            report(self.heard > 0, "the reader heard the meter's description change",
                   "%d events" % self.heard)
            self.ask_everything()
            pyatspi.Registry.stop()
            return False
        return True

    def ask_everything(self):
        """GetAll on every object and interface, then Get for each property GetAll gave."""
        bus = a11y_bus()
        name = self.app.app.bus_name
        calls = 0
        disagreements = []
        for accessible in list(walk(self.app)):
            path = accessible.path
            interfaces = [ATSPI + i for i in accessible.get_interfaces()]
            # And what a client may ask of any object: interfaces it lacks, none, a made-up one.
            for other in ("Application", "Value", "Text", "Table", "Action", "Component"):
                if ATSPI + other not in interfaces:
                    interfaces.append(ATSPI + other)
            interfaces += [PROPERTIES, "net.vantrel.NoSuchInterface", ""]
            for interface in interfaces:
                ok, value = call(bus, name, path, "GetAll", GLib.Variant("(s)", (interface,)))
                calls += 1
                if not alive(self.pid):
                    report(False, "the gauge keeps running when asked for all properties",
                           "it ended on GetAll(%r) at %s" % (interface, path))
                    return
                if not ok:
                    continue
                for prop, got in value[0].items():
                    ok, single = call(bus, name, path, "Get",
                                      GLib.Variant("(ss)", (interface, prop)))
                    if not ok or single[0] != got:
                        disagreements.append("%s %s.%s: GetAll %r, Get %r"
                                             % (path, interface, prop, got, single))
            # A Get without the property's name, as a careless client may send.
            call(bus, name, path, "Get", GLib.Variant("(s)", (ATSPI + "Accessible",)))
            calls += 1
            if not alive(self.pid):
                report(False, "the gauge keeps running when asked for all properties",
                       "it ended on a Get without a property name at %s" % path)
                return
        # And paths no object has.
        for path in ("/org/a11y/atspi/accessible", "/org/a11y/atspi/accessible/7",
                     "/org/a11y/atspi/accessible/root/7", "/org/a11y/atspi/null"):
            call(bus, name, path, "GetAll", GLib.Variant("(s)", (ATSPI + "Accessible",)))
            calls += 1
            if not alive(self.pid):
                report(False, "the gauge keeps running when asked for all properties",
                       "it ended on GetAll at %s" % path)
                return
        report(True, "the gauge keeps running through %d calls for all properties" % calls)
        report(not disagreements, "each property reads the same through GetAll and Get",
               "; ".join(disagreements))
        ok, value = call(bus, name, self.meter.path, "GetAll",
                         GLib.Variant("(s)", (ATSPI + "Accessible",)))
        report(ok and value[0].get("Name") == METER_NAME,
               "GetAll gives the meter's name", repr(value))


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    signal.alarm(60)  # the default action ends the process
    reader = Reader(int(argv[1]), float(argv[2]), float(argv[3]))
    pyatspi.Registry.registerEventListener(reader.on_event, *EVENTS)
    GLib.timeout_add(TICK_MS, reader.tick)
    pyatspi.Registry.start()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
