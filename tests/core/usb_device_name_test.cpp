#include "usb_device_name.h"

#include <gtest/gtest.h>

#include <string>

#include "text_case.h"

namespace zelk {
namespace {

using name_case = testing::text_case<usb_device_name>;

class UsbDeviceName : public ::testing::TestWithParam<name_case> {};

TEST_P(UsbDeviceName, ReadsEachForm)
{
    const auto parsed = parse_usb_device_name(GetParam().text);
    ASSERT_TRUE(parsed.name) << parsed.error;
    EXPECT_EQ(*parsed.name, GetParam().expected);
}

using enum usb_name_kind;
INSTANTIATE_TEST_SUITE_P(
    Forms, UsbDeviceName,
    ::testing::Values(
        name_case{"s:0x0403:0x6001:A50285BI", {.kind = serial, .vendor = 0x0403, .product = 0x6001, .serial = "A50285BI"}},
        name_case{"s:0403:6015:DK0A:1", {.kind = serial, .vendor = 0x0403, .product = 0x6015, .serial = "DK0A:1"}},
        name_case{"i:0x0403:0x6001", {.kind = index, .vendor = 0x0403, .product = 0x6001}},
        name_case{"i:0403:6001:2", {.kind = index, .vendor = 0x0403, .product = 0x6001, .index = 2}},
        name_case{"i:0XFFFF:0x00aB:0", {.kind = index, .vendor = 0xffff, .product = 0x00ab}},
        name_case{"i:0403:6001:1000", {.kind = index, .vendor = 0x0403, .product = 0x6001, .index = 1000}},
        name_case{"d:001/002", {.kind = bus_place, .bus = 1, .device = 2}},
        name_case{"d:3/127", {.kind = bus_place, .bus = 3, .device = 127}}));

class UsbDeviceNameRefused : public ::testing::TestWithParam<std::string> {};

TEST_P(UsbDeviceNameRefused, SaysWhyAndTheForms)
{
    const auto parsed = parse_usb_device_name(GetParam());
    EXPECT_FALSE(parsed.name);
    EXPECT_NE(parsed.error.find("usb device \"" + GetParam() + "\" is not a chip's name: "), std::string::npos)
        << parsed.error;
    EXPECT_NE(parsed.error.find("s:VENDOR:PRODUCT:SERIAL, i:VENDOR:PRODUCT[:INDEX] or d:BUS/DEVICE"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, UsbDeviceNameRefused,
    ::testing::Values("", "s", "x:0403:6001", "S:0403:6001:A1", "s:0403:6001", "s:0403:6001:", "s:0403",
                      "i:0403", "i:10000:6001", "i:0403:6001:", "i:0403:6001:x", "i:0403:6001:-1",
                      "i: 0403:6001", "i:0403:6001 ", "i:0x:6001", "i:0403:6001:1001", "d:1", "d:1/",
                      "d:/2", "d:1/2/3", "d:256/1", "d:a/b"));

TEST(UsbDeviceText, IsTheFormUsersCopy)
{
    EXPECT_EQ(usb_device_text({.kind = serial, .vendor = 0x403, .product = 0x6001, .serial = "A50285BI"}),
              "s:0x0403:0x6001:A50285BI");
    EXPECT_EQ(usb_device_text({.kind = index, .vendor = 0x403, .product = 0x6015, .index = 1}),
              "i:0x0403:0x6015:1");
    EXPECT_EQ(usb_device_text({.kind = bus_place, .bus = 1, .device = 2}), "d:001/002");
}

TEST(UsbDeviceText, ReadsBackAsTheSameName)
{
    for (const char* text : {"s:0x0403:0x6001:A50285BI", "i:0x0403:0x6014:3", "d:002/010"})
        EXPECT_EQ(usb_device_text(*parse_usb_device_name(text).name), text);
}

}  // namespace
}  // namespace zelk
