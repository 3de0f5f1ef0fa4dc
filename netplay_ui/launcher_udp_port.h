// Checks, on this machine, that a UDP port can really be bound before the
// launcher advertises it for a hosted lobby or tells the netplay service where
// a guest binds; and small readers and writers of an endpoint's port (an
// endpoint is a host, ':' and a port; the port follows the last ':'). No
// socket stays open: every probe binds a fresh socket and closes it at once,
// and no probe sends anything.
#pragma once

#include <cstddef>

constexpr int kNetplayDefaultPort = 7777;
constexpr int kNetplayGuestFirstPort = 7778;
constexpr int kNetplayGuestLastPort = 7809;
constexpr int kNetplayPortTries = 32;

enum LauncherUdpProbe : int {
  LAUNCHER_UDP_FREE = 0,     // a socket bound to the port
  LAUNCHER_UDP_TAKEN = 1,    // the bind failed: something else holds the port
  LAUNCHER_UDP_REFUSED = 2,  // no port (outside 1..65535) or no socket could be made
};

// Starts the sockets layer once: 0 after the first start, 1 once started.
// POSIX sockets need no start, so this only records the first call.
int lng_net_startup();

// One probe of the port on the probe address (the any-address unless a test
// chose another).
LauncherUdpProbe launcher_udp_probe(int port);
// 1 when a UDP socket can be bound at the port, else 0.
int launcher_udp_port_available(int port);
// The first bindable port from first upward (first outside 1..65535 means
// 7777; tries of 0 or less mean 32; never past 65535), or -1.
int launcher_udp_find_free_port(int first, int tries);
// Writes "0.0.0.0:%d" with the first bindable port of 7778..7809: 0, or -1
// when none is free, the buffer is null or below 16 bytes, or the text is cut.
int launcher_udp_prepare_guest_bind(char *out, size_t size);
// The endpoint's port; 7777 when there is none or it is not 1..65535.
int launcher_endpoint_port(const char *endpoint);
// Rewrites the endpoint as its host (before the last ':', at most 63
// characters, "0.0.0.0" when empty) and the new port: 0, or -1 when refused
// (null buffer, size below 4, port outside 1..65535: buffer untouched) or cut.
int launcher_endpoint_set_port(char *endpoint, size_t size, int port);

// The IPv4 address probes bind to; null restores the any-address. Tests bind
// only loopback with "127.0.0.1".
void launcher_udp_set_probe_address(const char *ipv4);
// Sees every probe (port and result) as it happens; null removes it.
void launcher_udp_set_probe_observer(void (*observer)(int port, LauncherUdpProbe result,
                                                      void *user),
                                     void *user);
