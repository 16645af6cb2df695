#include "tester/SocksTunnel.h"
#include "tester/ProxyRequest.h"

#include <gtest/gtest.h>

namespace {

using Outcome = SocksTunnel::Outcome;
using namespace std::string_literals;

} // namespace

TEST(SocksTunnel, RequestsAreTheBytesOfTheProtocols) {
    EXPECT_EQ(SocksTunnel::Socks4Request("127.0.0.3", 80, "bob"), "\x04\x01\x00\x50\x7f\x00\x00\x03"s + "bob\0"s);
    EXPECT_EQ(SocksTunnel::Socks4Request("judge.example", 8080, ""),
              "\x04\x01\x1f\x90\x00\x00\x00\x01\0"s + "judge.example\0"s);
    EXPECT_EQ(SocksTunnel::Socks5Greeting(false), "\x05\x01\x00"s);
    EXPECT_EQ(SocksTunnel::Socks5Greeting(true), "\x05\x02\x00\x02"s);
    EXPECT_EQ(SocksTunnel::Socks5PasswordRequest({"al", "pw!"}), "\x01\x02"
                                                                 "al\x03"
                                                                 "pw!"s);
    EXPECT_EQ(SocksTunnel::Socks5ConnectRequest("10.0.0.1", 443), "\x05\x01\x00\x01\x0a\x00\x00\x01\x01\xbb"s);
    EXPECT_EQ(SocksTunnel::Socks5ConnectRequest("a.b", 80), "\x05\x01\x00\x03\x03"
                                                            "a.b\x00\x50"s);
}

TEST(SocksTunnel, EachAnswerIsReadStrictly) {
    struct Case {
        std::string reply;
        bool offeredPassword;
        Outcome outcome;
        bool password;
    };
    const Case methods[] = {
        {"\x05\x00"s, false, Outcome::Open, false},    {"\x05\x02"s, true, Outcome::Open, true},
        {"\x05\x02"s, false, Outcome::Refused, false}, // a method we did not offer
        {"\x05\x01"s, true, Outcome::Refused, false},  {"\x05\xff"s, false, Outcome::AuthRefused, false},
        {"\x04\x00"s, false, Outcome::Refused, false}, // another version
        {"HT"s, false, Outcome::Refused, false},
    };
    for (const Case& c : methods) {
        bool password = true;
        EXPECT_EQ(SocksTunnel::Socks5MethodReply(c.reply, c.offeredPassword, password), c.outcome) << c.reply.size();
        EXPECT_EQ(password, c.password);
    }
    EXPECT_EQ(SocksTunnel::Socks5PasswordReply("\x01\x00"s), Outcome::Open);
    EXPECT_EQ(SocksTunnel::Socks5PasswordReply("\x01\x01"s), Outcome::AuthRefused);
    EXPECT_EQ(SocksTunnel::Socks5PasswordReply("\x05\x00"s), Outcome::Refused);

    EXPECT_EQ(SocksTunnel::Socks4Reply("\x00\x5a\0\0\0\0\0\0"s), Outcome::Open);
    EXPECT_EQ(SocksTunnel::Socks4Reply("\x00\x5b\0\0\0\0\0\0"s), Outcome::Refused);
    EXPECT_EQ(SocksTunnel::Socks4Reply("\x00\x5d\0\0\0\0\0\0"s), Outcome::AuthRefused);
    EXPECT_EQ(SocksTunnel::Socks4Reply("\x04\x5a\0\0\0\0\0\0"s), Outcome::Refused);

    EXPECT_EQ(SocksTunnel::Socks5ConnectReplyLength("\x05\x00\x00\x01\x7f"s), 10u);
    EXPECT_EQ(SocksTunnel::Socks5ConnectReplyLength("\x05\x00\x00\x04\x00"s), 22u);
    EXPECT_EQ(SocksTunnel::Socks5ConnectReplyLength("\x05\x00\x00\x03\x09"s), 16u);
    for (const std::string& bad : {"\x05\x05\x00\x01\x7f"s, "\x05\x00\x00\x02\x7f"s, "\x04\x00\x00\x01\x7f"s, "\x05"s})
        EXPECT_FALSE(SocksTunnel::Socks5ConnectReplyLength(bad));
}

TEST(ProxyRequest, TunnelledRequestsAreOriginFormWithTheirHeaders) {
    const auto judge =
        ProxyRequest::ForTunnel("GET http://127.0.0.3:8080/azenv.sh HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.3:8080\r\n"
                                "Proxy-Connection: Keep-Alive\r\n\r\n");
    ASSERT_TRUE(judge);
    EXPECT_EQ(judge->host, "127.0.0.3");
    EXPECT_EQ(judge->port, 8080);
    EXPECT_EQ(judge->text, "GET /azenv.sh HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.3:8080\r\n"
                           "Connection: Keep-Alive\r\n\r\n");
    const auto page = ProxyRequest::ForTunnel("GET http://www.example.com HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->port, 80);
    EXPECT_EQ(page->text, "GET / HTTP/1.0\r\n\r\n");
    for (const char* bad : {"GET https://a/ HTTP/1.0\r\n\r\n", "GET http://a:99999/ HTTP/1.0\r\n\r\n", "GET http://a/"})
        EXPECT_FALSE(ProxyRequest::ForTunnel(bad)) << bad;

    EXPECT_EQ(ProxyRequest::WithBasicAuth("GET http://a/ HTTP/1.0\r\nHost: a\r\n\r\n", {"Aladdin", "open sesame"}),
              "GET http://a/ HTTP/1.0\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nHost: a\r\n\r\n");
    EXPECT_EQ(ProxyRequest::Base64("ab"), "YWI=");
}
