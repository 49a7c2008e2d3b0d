/*
 * Checks the built-in configuration values, and checks that a test override changes what the
 * static accessors return until a second override restores the saved set.
 */
#include "core/Config.h"

#include <gtest/gtest.h>

TEST(Config, DefaultsAreTheBuiltInValues)
{
    const Config::Values d = Config::Defaults();
    EXPECT_FALSE(d.serviceUrl.isEmpty());
    EXPECT_TRUE(d.updateUrl.endsWith("/update/desktop/UpdateInformation.json"));
    // Only the length of the key text is pinned here, not its content.
    EXPECT_EQ(d.updatePublicKey.size(), 584);
    EXPECT_EQ(d.updateMaxDownload, qint64(1) << 30); // 1 GiB unless configured otherwise
    EXPECT_EQ(d.updateMaxUnpack, qint64(4) << 30);   // 4 GiB unless configured otherwise
    EXPECT_EQ(d.weatherSite, "https://www.weatherapi.com");
    EXPECT_STREQ(Config::ApplicationGuid, "4b2c7a10-d5e3-4f81-a9c6-0e3f5d8b2c47");
}

TEST(Config, TestOverrideChangesWhatTheAccessorsReturn)
{
    // The saved values are put back at the end so that later tests see the original configuration.
    const Config::Values saved = Config::Current();
    Config::Values v = saved;
    v.serviceUrl = "https://127.0.0.1:1";
    v.dataRoot = "/tmp/kelvora-config-test";
    Config::OverrideForTests(v);
    EXPECT_EQ(Config::ServiceUrl(), "https://127.0.0.1:1");
    // ApplicationFolder appends a fixed folder name under dataRoot.
    EXPECT_EQ(Config::ApplicationFolder(), "/tmp/kelvora-config-test/Kelvora");
    Config::OverrideForTests(saved);
    EXPECT_EQ(Config::ServiceUrl(), saved.serviceUrl);
}
