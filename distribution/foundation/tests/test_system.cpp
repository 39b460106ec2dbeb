#include <foundation/KySystem.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
bool looksLikeUuid(const std::string &s)
{
  if (s.size() != 36)
    return false;
  for (size_t i = 0; i < s.size(); i++)
  {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !(isdigit((unsigned char)s[i]) || (s[i] >= 'A' && s[i] <= 'F')))
      return false;
  }
  return true;
}

std::string readFile(const char *path)
{
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

TEST(KySysDeviceId, StableAndNotTheRawMachineId)
{
  const std::string id = KySys::getDeviceId();
  EXPECT_EQ(id, KySys::getDeviceId());
  ASSERT_EQ(id.rfind("mac_", 0), 0u);
  std::string machineId = readFile("/etc/machine-id");
  if (machineId.empty())
    machineId = readFile("/var/lib/dbus/machine-id");
  if (machineId.find_first_not_of(" \n") == std::string::npos)
  {
    EXPECT_EQ(id, "mac_");
    return;
  }
  EXPECT_TRUE(looksLikeUuid(id.substr(4))) << id;
  std::string raw = machineId.substr(0, machineId.find_first_of(" \n"));
  std::string lower = id;
  for (char &c : lower)
    c = char(tolower((unsigned char)c));
  lower.erase(std::remove(lower.begin(), lower.end(), '-'), lower.end());
  EXPECT_EQ(lower.find(raw.substr(0, 12)), std::string::npos);
  EXPECT_EQ(id, KySys::deviceIdFromMachineId(machineId));
}

TEST(KySysDeviceId, FromMachineIdText)
{
  const std::string a = KySys::deviceIdFromMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  EXPECT_EQ(a, KySys::deviceIdFromMachineId("  3d1219c7c4c5404aaa1f6d2a48adfda4"));
  EXPECT_TRUE(looksLikeUuid(a.substr(4))) << a;
  EXPECT_NE(a, KySys::deviceIdFromMachineId("3d1219c7c4c5404aaa1f6d2a48adfda5"));
  EXPECT_EQ(KySys::deviceIdFromMachineId(""), "mac_");
  EXPECT_EQ(KySys::deviceIdFromMachineId(" \n"), "mac_");

  // Independent reference: SHA-1 of the keyed text, first 16 bytes in UUID form.
  FILE *p = popen("printf 'kyvane2 device id:3d1219c7c4c5404aaa1f6d2a48adfda4' | sha1sum", "r");
  ASSERT_NE(p, nullptr);
  char buf[128] = {};
  ASSERT_NE(fgets(buf, sizeof(buf), p), nullptr);
  pclose(p);
  std::string hex(buf, 32);
  for (char &c : hex)
    c = char(toupper((unsigned char)c));
  const std::string want = "mac_" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                           hex.substr(16, 4) + "-" + hex.substr(20, 12);
  EXPECT_EQ(a, want);
}
