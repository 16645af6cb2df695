#include "proxy/ProxyAddressForms.h"
#include "proxy/ProxyList.h"
#include "proxy/ProxyTextParser.h"

#include <gtest/gtest.h>

namespace {

// Each record as "kind url-with-credentials", so that one string shows all a form sets; pairs gets the
// records' addresses.
std::vector<std::string> Load(const std::string& text, ProxyKind plainKind = ProxyKind::Http,
                              std::vector<std::string>* pairs = nullptr) {
    ProxyList list;
    ProxyTextParser::LoadProxies(list, text, true, plainKind);
    std::vector<std::string> records;
    for (size_t i = 0; i < list.GetSize(); ++i) {
        records.push_back(std::string(ProxyKindName(list[i]->Kind())) + " " + list[i]->UrlText(true));
        if (pairs)
            pairs->push_back(list[i]->ProxyAddressText());
    }
    return records;
}

} // namespace

TEST(ProxyAddressForms, SchemesAndCredentialsSayWhatEachPairIs) {
    struct Case {
        std::string text;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"1.2.3.4:8080", {"http 1.2.3.4:8080"}},
        {"socks5://1.2.3.4:1080\nsocks4://5.6.7.8:1081",
         {"socks5 socks5://1.2.3.4:1080", "socks4 socks4://5.6.7.8:1081"}},
        {"SOCKS5H://1.2.3.4:1080/ socks4a://5.6.7.8:1081",
         {"socks5 socks5://1.2.3.4:1080", "socks4 socks4://5.6.7.8:1081"}},
        {"socks5://bob:s%40cret@1.2.3.4:1080", {"socks5 socks5://bob:s@cret@1.2.3.4:1080"}},
        {"http://alice:pw@10.0.0.1:3128", {"http alice:pw@10.0.0.1:3128"}},
        {"10.0.0.1:3128:alice:p:w rest", {"http alice:p:w@10.0.0.1:3128"}},
        {"alice:pw@10.0.0.1:3128", {"http alice:pw@10.0.0.1:3128"}},
        // A scheme we do not speak and user information without a password say nothing.
        {"ftp://10.0.0.1:21 bob@10.0.0.2:80", {"http 10.0.0.1:21", "http 10.0.0.2:80"}},
        // The first written form of a pair counts; the pair stays one record.
        {"1.2.3.4:80 socks5://1.2.3.4:80 socks4://1.2.3.4:80", {"socks5 socks5://1.2.3.4:80"}},
        // A blank between address and port takes no credentials after it.
        {"1.2.3.4 8080:a:b", {"http 1.2.3.4:8080"}},
        // The port ends at five digits: the sixth is no colon.
        {"1.2.3.4:123456:a:b", {"http 1.2.3.4:12345"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pairs;
        EXPECT_EQ(Load(c.text, ProxyKind::Http, &pairs), c.records) << c.text;
        // Whatever the forms, the pairs and their order are the parser's.
        std::vector<std::string> plain;
        ProxyTextParser::ExtractPairs(c.text, [&](std::string_view pair) { plain.emplace_back(pair); });
        EXPECT_EQ(pairs, plain) << c.text;
    }
}

TEST(ProxyAddressForms, PlainPairsTakeTheListsKind) {
    EXPECT_EQ(Load("1.2.3.4:1080 http://5.6.7.8:80", ProxyKind::Socks5),
              (std::vector<std::string>{"socks5 socks5://1.2.3.4:1080", "http 5.6.7.8:80"}));
    EXPECT_EQ(Load("1.2.3.4:1080:u:p", ProxyKind::Detect), (std::vector<std::string>{"detect u:p@1.2.3.4:1080"}));
}
