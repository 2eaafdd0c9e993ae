#include <base64/base64.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return { s.begin(), s.end() };
}

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
    };
    for (const auto& [plain, encoded] : vectors) {
        const auto data = bytesOf(plain);
        EXPECT_EQ(base64Encode(data.data(), data.size()), encoded);
        EXPECT_EQ(base64Decode(encoded), data) << encoded;
    }
}

TEST(Base64, DecodingRules)
{
    // A length that is not a multiple of 4, or a character outside the
    // alphabet, decodes to nothing; decoding ends at the first "=".
    EXPECT_TRUE(base64Decode("Zm9vYmF").empty());
    // Spaces are outside the alphabet, even between whole groups.
    EXPECT_TRUE(base64Decode("Zm9v    YmFy").empty());
    EXPECT_TRUE(base64Decode("Zm9*").empty());
    EXPECT_EQ(base64Decode("Zm8=Zm9v"), bytesOf("fo"));
    EXPECT_EQ(base64Decode("AAQAAQ=="), (std::vector<uint8_t> { 0, 4, 0, 1 }));
}

TEST(Base64, RoundTripOfEveryByteValue)
{
    std::vector<uint8_t> data(256 * 3 + 1);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    EXPECT_EQ(base64Decode(base64Encode(data.data(), data.size())), data);
}

} // namespace
