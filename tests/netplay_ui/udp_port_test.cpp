// The port probe binds loopback only here; a port is held by a socket the
// test opens itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay_ui/launcher_udp_port.h"

namespace {

// A UDP socket bound on loopback (port 0: the system picks one).
struct HeldPort {
  // Stays -1 while no socket is held, which release() tests before closing.
  int fd = -1;
  // Left at 0 when the socket or the bind fails, so a test that needs the port held asserts that
  // it is above 0.
  int port = 0;
  explicit HeldPort(int want = 0) {
    fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(u_int16_t(want));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    // With want 0 the number exists only after the bind, so it is read back from the socket.
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
  }
  void release() {
    if (fd >= 0) close(fd);
    // Keeps the destructor from closing the same descriptor number again after an explicit
    // release().
    fd = -1;
  }
  ~HeldPort() { release(); }
};

class UdpPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_udp_set_probe_address("127.0.0.1");
    // The lambda captures nothing; the fixture reaches it through the user pointer passed as the
    // last argument.
    launcher_udp_set_probe_observer(
        [](int port, LauncherUdpProbe, void *u) {
          static_cast<UdpPortTest *>(u)->probed.push_back(port);
        },
        this);
  }
  void TearDown() override {
    // The observer holds a pointer to this fixture, so it must go before the fixture is destroyed,
    // or a later probe would write into a dead object.
    launcher_udp_set_probe_observer(nullptr, nullptr);
    launcher_udp_set_probe_address(nullptr);
  }
  // Ports in the order they were probed; front() is where a search began and back() where it
  // stopped.
  std::vector<int> probed;
};

TEST_F(UdpPortTest, EachProbeResult) {
  HeldPort held;
  ASSERT_GT(held.port, 0);
  EXPECT_EQ(launcher_udp_probe(held.port), LAUNCHER_UDP_TAKEN);
  EXPECT_EQ(launcher_udp_port_available(held.port), 0);
  // The values lie on both sides of the valid range 1 to 65535. The yes/no call answers 0 for them
  // just as for a taken port, so only the probe tells the two apart.
  for (int bad : {0, -1, 65536, 70000}) {
    EXPECT_EQ(launcher_udp_probe(bad), LAUNCHER_UDP_REFUSED) << bad;
    EXPECT_EQ(launcher_udp_port_available(bad), 0) << bad;
  }
  int port = held.port;
  held.release();
  // The probe closed its socket: the port is free now and stays free after
  // probing twice.
  EXPECT_EQ(launcher_udp_probe(port), LAUNCHER_UDP_FREE);
  EXPECT_EQ(launcher_udp_port_available(port), 1);
  // A real bind is the proof: if a probe had kept its socket, this one would fail and again.port
  // would be 0.
  HeldPort again(port);
  EXPECT_EQ(again.port, port) << "a probe left the port bound";
}

TEST_F(UdpPortTest, FreePortSearchSkipsTakenPortsAndStaysInRange) {
  HeldPort held;
  ASSERT_GT(held.port, 0);
  int found = launcher_udp_find_free_port(held.port, 4);
  // Strictly greater, because the search starts on the held port itself; this also rules out a
  // negative failure result.
  ASSERT_GT(found, held.port);
  EXPECT_EQ(probed.front(), held.port);
  EXPECT_EQ(probed.back(), found);

  probed.clear();
  // Only 65530 to 65535 remain, so 32 requested ports shrink to at most six probes.
  launcher_udp_find_free_port(65530, 32);
  for (int p : probed) EXPECT_TRUE(p >= 65530 && p <= 65535) << p;
  EXPECT_LE(probed.size(), 6u);

  probed.clear();
  // Zero for both arguments selects the defaults: start at 7777 and try 32 ports, so the last
  // possible one is 7777 + 31 = 7808.
  int r = launcher_udp_find_free_port(0, 0);
  ASSERT_FALSE(probed.empty());
  EXPECT_EQ(probed.front(), 7777);
  EXPECT_LE(probed.back(), 7808);
  // A failed search must have tried the whole range; a successful one may stop earlier, so its
  // count is not checked.
  if (r < 0) {
    EXPECT_EQ(probed.size(), 32u);
  }
}

TEST_F(UdpPortTest, GuestBindTakesTheFirstFreePortOfItsRange) {
  HeldPort held(7778);
  char out[32];
  int r = launcher_udp_prepare_guest_bind(out, sizeof out);
  if (r == 0) {
    // 7778 is held (by this test or someone else), so it is never chosen.
    EXPECT_STRNE(out, "0.0.0.0:7778");
    int port = std::stoi(strchr(out, ':') + 1);
    // With 7778 ruled out, the answer must equal a fresh search that starts one port later.
    EXPECT_EQ(port, launcher_udp_find_free_port(7779, 31));
  }
  char small[15];
  EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
}

TEST(EndpointTest, PortOfAnEndpoint) {
  // A missing, empty, zero, too large or partly numeric port falls back to 7777. Colons inside
  // brackets belong to the host, and an empty host does not matter.
  struct Case {
    const char *endpoint;
    int port;
  } cases[] = {
      {"10.0.0.2:7790", 7790}, {"10.0.0.2", 7777}, {"10.0.0.2:", 7777}, {"10.0.0.2:70000", 7777},
      {"10.0.0.2:0", 7777},    {"host:77a", 7777}, {"", 7777},          {nullptr, 7777},
      {"[::1]:8001", 8001},    {":65535", 65535},
  };
  for (const Case &c : cases)
    EXPECT_EQ(launcher_endpoint_port(c.endpoint), c.port) << (c.endpoint ? c.endpoint : "(null)");
}

TEST(EndpointTest, RewritingThePort) {
  struct Case {
    const char *before;
    int port;
    const char *after;
  } cases[] = {
      {":7777", 8000, "0.0.0.0:8000"},
      {"10.0.0.2", 7778, "10.0.0.2:7778"},
      {"[fe80::1]:7777", 7790, "[fe80::1]:7790"},
      {"192.168.1.4:7777", 1, "192.168.1.4:1"},
  };
  for (const Case &c : cases) {
    char buf[96];
    snprintf(buf, sizeof buf, "%s", c.before);
    EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, c.port), 0) << c.before;
    EXPECT_STREQ(buf, c.after);
  }
  // Refusals leave the buffer untouched.
  for (auto [size, port] : {std::pair<size_t, int>{3, 8000}, {96, 0}, {96, 65536}}) {
    // Fresh for each case. The size passed may be smaller than the real array, so the size 3 case
    // tests the stated capacity.
    char buf[96] = "10.0.0.2:7777";
    EXPECT_EQ(launcher_endpoint_set_port(buf, size, port), -1);
    EXPECT_STREQ(buf, "10.0.0.2:7777");
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 96, 8000), -1);
  // A host longer than 63 characters counts with its first 63.
  std::string long_host(80, 'h');
  char buf[128];
  snprintf(buf, sizeof buf, "%s:1", long_host.c_str());
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 9), 0);
  EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":9");
  // Cut: -1 with the cut text.
  char tiny[6] = "a:1";
  // "a:65535" needs 8 bytes and only 6 are there. Unlike the refusals above, this failure does
  // alter the buffer.
  EXPECT_EQ(launcher_endpoint_set_port(tiny, sizeof tiny, 65535), -1);
}

TEST(NetStartupTest, StartsOnce) {
  // Either answer is accepted, since something earlier in the same process may already have
  // started networking; the second call must then report 1.
  int first = lng_net_startup();
  EXPECT_TRUE(first == 0 || first == 1);
  EXPECT_EQ(lng_net_startup(), 1);
}

}  // namespace
