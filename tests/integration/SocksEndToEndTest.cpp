// `orv --test --format json` against real SOCKS servers (dante, microsocks) and a tinyproxy that wants a
// password, with the lighttpd judge: kinds, levels, statuses, and what the log says of refused credentials.
#include "tests/support/ChildProcess.h"
#include "tests/support/RealProxyParts.h"
#include "tests/support/TempDir.h"
#include "tests/support/TlsParts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct Expected {
    std::string line; // as written in the list; $ stands for the port
    uint16_t port;
    std::string kind;
    std::string status;
    int32_t level;
    int32_t https;
};

class SocksEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_parts = new RealProxyParts;
        if (s_parts->error.empty())
            s_parts->StartSocks();
        s_tls = new TlsParts;
    }
    static void TearDownTestSuite() {
        delete s_tls;
        delete s_parts;
    }

    void SetUp() override {
        ASSERT_TRUE(s_parts->error.empty()) << s_parts->error;
        ASSERT_TRUE(s_tls->error.empty()) << s_tls->error;
        m_data.Write("ORV_Setting.ini", "[Settings]\r\nTestSSL=1\r\nMaxThread=8\r\n");
    }

    // Runs orv on the lines; checks each record against its row and returns standard error (the log).
    std::string Run(const std::vector<Expected>& rows, const std::string& kind) {
        std::string text;
        for (const Expected& row : rows) {
            std::string line = row.line;
            line.replace(line.find('$'), 1, std::to_string(row.port));
            text += line + "\n";
        }
        m_data.Write("list.txt", text);
        const ProgramResult run = RunProgram({ORV_EXECUTABLE, "--test", m_data.File("list.txt"), "--kind", kind,
                                              "--timeout", "3", "--format", "json", "--judge", s_parts->JudgeUrl()},
                                             {{"ORV_DATA_DIR", m_data.Path()},
                                              {"ORV_TEST_PAGE_HOST", s_parts->PageHost()},
                                              {"ORV_TEST_PAGE_MARKER", RealProxyParts::PageMarker},
                                              {"ORV_TLS_PAGE", s_tls->GoodPage()},
                                              {"ORV_TLS_CA", s_tls->CaFile()}});
        EXPECT_EQ(run.m_exitCode, 0) << run.m_errors;
        const nlohmann::json records = nlohmann::json::parse(run.m_output)["records"];
        EXPECT_EQ(records.size(), rows.size()) << run.m_output;
        for (size_t i = 0; i < std::min(records.size(), rows.size()); ++i) {
            const nlohmann::json& record = records[i];
            EXPECT_EQ(record["port"], rows[i].port) << rows[i].line;
            EXPECT_EQ(record["kind"], rows[i].kind) << rows[i].line;
            EXPECT_EQ(record["status"], rows[i].status) << rows[i].line;
            EXPECT_EQ(record["anonymity"], rows[i].level) << rows[i].line;
            EXPECT_EQ(record["https"], rows[i].https) << rows[i].line;
        }
        // Passwords appear nowhere unless asked for.
        EXPECT_EQ((run.m_output + run.m_errors).find("s3cret"), std::string::npos);
        return run.m_errors;
    }

    static RealProxyParts* s_parts;
    static TlsParts* s_tls;
    TempDir m_data;
};

RealProxyParts* SocksEndToEnd::s_parts = nullptr;
TlsParts* SocksEndToEnd::s_tls = nullptr;

} // namespace

TEST_F(SocksEndToEnd, EachKindIsTestedThroughItsOwnProtocol) {
    const RealProxyParts& p = *s_parts;
    const std::string log = Run(
        {
            {"http://127.0.0.5:$", p.level1.port, "http", "good", 1, 1},
            {"http://tarvelo:s3cret-pw@127.0.0.1:$", p.basicAuth.port, "http", "good", 1, 1},
            // dante does not resolve SOCKS4a names: the HTTPS page, named for its certificate, is refused.
            {"socks4://127.0.0.1:$", p.dantePort, "socks4", "good", 1, 0},
            {"socks5h://127.0.0.2:$", p.dantePort, "socks5", "good", 1, 1},
            // A plain pair takes --kind.
            {"127.0.0.1:$:tarvelo:s3cret-pw", p.microsocksPort, "socks5", "good", 1, 1},
        },
        "socks5");
    EXPECT_EQ(log.find("authentication refused"), std::string::npos) << log;
}

TEST_F(SocksEndToEnd, DetectKeepsTheKindThatAnsweredAndWrongPasswordsAreBad) {
    const RealProxyParts& p = *s_parts;
    const std::string log = Run(
        {
            {"127.0.0.5:$", p.level1.port, "http", "good", 1, 1},
            {"127.0.0.1:$", p.dantePort, "socks5", "good", 1, 1},
            {"socks4://127.0.0.2:$", p.dantePort, "socks4", "good", 1, 0},
            {"127.0.0.1:$:tarvelo:wrong", p.microsocksPort, "socks5", "bad", -1, -1},
            {"http://tarvelo:wrong@127.0.0.1:$", p.basicAuth.port, "http", "bad", -1, -1},
        },
        "detect");
    for (const uint16_t port : {p.microsocksPort, p.basicAuth.port}) {
        const std::string line = "Proxy 127.0.0.1:" + std::to_string(port) + ": authentication refused.";
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}
