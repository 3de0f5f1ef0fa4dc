/*
 * A port check makes at most one bind attempt: the searches walk a range upward and ask
 * launcher_udp_probe about each port, and it passes the result to the observer. A free answer
 * holds only for the moment of the probe, since the socket is closed before the caller can bind
 * its own. The endpoint functions work on text alone and share no state with the probes.
 */
#include "netplay_ui/launcher_udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int s_net_started;
in_addr_t s_probe_address = htonl(INADDR_ANY);
void (*s_observer)(int, LauncherUdpProbe, void *);
void *s_observer_user;

LauncherUdpProbe probe_once(int port) {
  if (port < 1 || port > 65535) return LAUNCHER_UDP_REFUSED;
  lng_net_startup();
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) return LAUNCHER_UDP_REFUSED;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  // The address is already in network byte order; only the port needs converting.
  addr.sin_addr.s_addr = s_probe_address;
  addr.sin_port = htons(u_int16_t(port));
  int bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  close(fd);
  return bound == 0 ? LAUNCHER_UDP_FREE : LAUNCHER_UDP_TAKEN;
}

bool parse_port(const char *text, int *out) {
  if (!text || !*text) return false;
  long v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Stopping here keeps v small, so a long run of digits cannot overflow it.
    if (v > 65535) return false;
  }
  if (v < 1) return false;
  *out = int(v);
  return true;
}

}  // namespace

int lng_net_startup() {
  if (s_net_started) return 1;
  s_net_started = 1;
  return 0;
}

LauncherUdpProbe launcher_udp_probe(int port) {
  LauncherUdpProbe r = probe_once(port);
  if (s_observer) s_observer(port, r, s_observer_user);
  return r;
}

int launcher_udp_port_available(int port) {
  return launcher_udp_probe(port) == LAUNCHER_UDP_FREE ? 1 : 0;
}

int launcher_udp_find_free_port(int first, int tries) {
  if (first < 1 || first > 65535) first = kNetplayDefaultPort;
  if (tries <= 0) tries = kNetplayPortTries;
  for (int i = 0; i < tries && first + i <= 65535; i++)
    if (launcher_udp_port_available(first + i)) return first + i;
  return -1;
}

int launcher_udp_prepare_guest_bind(char *out, size_t size) {
  for (int port = kNetplayGuestFirstPort; port <= kNetplayGuestLastPort; port++) {
    if (!launcher_udp_port_available(port)) continue;
    // The buffer is checked only after a free port is found, so probes run even for a null buffer.
    if (!out || size < 16) return -1;
    int n = snprintf(out, size, "0.0.0.0:%d", port);
    return n > 0 && size_t(n) < size ? 0 : -1;
  }
  return -1;
}

int launcher_endpoint_port(const char *endpoint) {
  if (!endpoint || !*endpoint) return kNetplayDefaultPort;
  // Without a colon, or with anything but digits after the last one, the default port is returned.
  const char *colon = strrchr(endpoint, ':');
  int port;
  if (!colon || !parse_port(colon + 1, &port)) return kNetplayDefaultPort;
  return port;
}

int launcher_endpoint_set_port(char *endpoint, size_t size, int port) {
  if (!endpoint || size < 4 || port < 1 || port > 65535) return -1;
  // The host is copied out first because the new text is printed over the same buffer it comes
  // from.
  char host[64];
  const char *colon = strrchr(endpoint, ':');
  size_t len = colon ? size_t(colon - endpoint) : strlen(endpoint);
  if (len > 63) len = 63;
  memcpy(host, endpoint, len);
  host[len] = 0;
  if (!host[0]) snprintf(host, sizeof host, "0.0.0.0");
  int n = snprintf(endpoint, size, "%s:%d", host, port);
  return n > 0 && size_t(n) < size ? 0 : -1;
}

void launcher_udp_set_probe_address(const char *ipv4) {
  in_addr a;
  // Text that is not a valid IPv4 address also restores the any-address.
  s_probe_address = ipv4 && inet_pton(AF_INET, ipv4, &a) == 1 ? a.s_addr : htonl(INADDR_ANY);
}

void launcher_udp_set_probe_observer(void (*observer)(int, LauncherUdpProbe, void *), void *user) {
  s_observer = observer;
  s_observer_user = user;
}
