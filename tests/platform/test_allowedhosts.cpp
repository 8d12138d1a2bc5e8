// Which peers a list of addresses and networks lets in, IPv4 peers that
// reach the IPv6 listener as mapped addresses included.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/TcpServer.h"

using namespace kv;

namespace {

// A peer address as the listener sees it; "m:" before an IPv4 address makes
// it the IPv4-mapped IPv6 form an IPv6 listener reports.
sockaddr_storage Peer(const std::string& text)
{
    sockaddr_storage a{};
    if (text.rfind("m:", 0) == 0) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&a);
        six->sin6_family = AF_INET6;
        EXPECT_EQ(::inet_pton(AF_INET6, ("::ffff:" + text.substr(2)).c_str(), &six->sin6_addr), 1) << text;
    } else if (text.find(':') != std::string::npos) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&a);
        six->sin6_family = AF_INET6;
        EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &six->sin6_addr), 1) << text;
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&a);
        four->sin_family = AF_INET;
        EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &four->sin_addr), 1) << text;
    }
    return a;
}

TEST(AllowedHosts, ListsLetInTheirAddressesAndNetworksOnly)
{
    struct Case {
        std::string list;
        std::vector<std::string> allowed, refused, invalid;
    };
    const std::vector<Case> cases = {
        {"", {"10.1.2.3", "::1", "m:8.8.8.8"}, {}, {}},
        {"127.0.0.1", {"127.0.0.1", "m:127.0.0.1"}, {"127.0.0.2", "::1", "m:127.0.0.2"}, {}},
        {"127.0.0.1, 192.168.1.0/24, ::1",
         {"192.168.1.0", "192.168.1.255", "m:192.168.1.77", "::1"},
         {"192.168.2.1", "192.168.0.255", "::2", "fe80::1"},
         {}},
        {"10.0.0.0/8;fe80::/10", {"10.255.0.1", "fe80::abcd", "febf::1"}, {"11.0.0.1", "fec0::1"}, {}},
        {"  127.0.0.0/31  ::ffff:10.0.0.5 ", {"127.0.0.0", "127.0.0.1", "m:10.0.0.5", "10.0.0.5"}, {"127.0.0.2"}, {}},
        {"0.0.0.0/0", {"1.2.3.4", "m:1.2.3.4"}, {"::1"}, {}},
        // A mistyped entry is left out; the rest still holds.
        {"127.0.0.1, localhost, 10.0.0.0/33", {"127.0.0.1"}, {"10.0.0.1", "::1"}, {"localhost", "10.0.0.0/33"}},
        // Nothing valid: no host, not every host.
        {"192.168.1.300, host/x", {}, {"127.0.0.1", "192.168.1.1", "::1"}, {"192.168.1.300", "host/x"}},
    };
    for (const Case& c : cases) {
        const TAllowedHosts hosts(c.list);
        EXPECT_EQ(hosts.Everyone(), c.list.empty()) << c.list;
        EXPECT_EQ(hosts.Invalid, c.invalid) << c.list;
        for (const std::string& p : c.allowed) EXPECT_TRUE(hosts.Allows(Peer(p))) << c.list << ": " << p;
        for (const std::string& p : c.refused) EXPECT_FALSE(hosts.Allows(Peer(p))) << c.list << ": " << p;
    }
    EXPECT_EQ(TAllowedHosts("").Text(), "every host");
    EXPECT_EQ(TAllowedHosts("x").Text(), "no host");
    EXPECT_EQ(TAllowedHosts("127.0.0.1 ,::1").Text(), "127.0.0.1, ::1");
}

TEST(AllowedHosts, AddressTextShowsMappedPeersAsIPv4)
{
    EXPECT_EQ(AddressText(Peer("m:192.168.1.7")), "192.168.1.7");
    EXPECT_EQ(AddressText(Peer("192.168.1.7")), "192.168.1.7");
    EXPECT_EQ(AddressText(Peer("::1")), "::1");
    EXPECT_EQ(AddressText(sockaddr_storage{}), "an unknown address");
}

} // namespace
