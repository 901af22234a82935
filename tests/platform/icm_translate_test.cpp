// Colour management over real ICC profiles made here with Little CMS: sRGB,
// a linear-light RGB (a translation that shows) and a narrow-gamut RGB.
#include <windows.h>
#include <icm.h>
#include <lcms2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"

namespace {

std::vector<BYTE> Save(cmsHPROFILE h) {
  cmsUInt32Number n = 0;
  std::vector<BYTE> out;
  if (h && cmsSaveProfileToMem(h, nullptr, &n)) {
    out.resize(n);
    cmsSaveProfileToMem(h, out.data(), &n);
  }
  if (h) cmsCloseProfile(h);
  return out;
}

std::vector<BYTE> Srgb() { return Save(cmsCreate_sRGBProfile()); }

std::vector<BYTE> Rgb(double gamma, double shrink) {
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  auto pull = [&](double x, double y) { return cmsCIExyY{white.x + (x - white.x) * shrink, white.y + (y - white.y) * shrink, 1.0}; };
  cmsCIExyYTRIPLE prim{pull(0.64, 0.33), pull(0.30, 0.60), pull(0.15, 0.06)};
  cmsToneCurve *c = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve *curves[3] = {c, c, c};
  auto bytes = Save(cmsCreateRGBProfile(&white, &prim, curves));
  cmsFreeToneCurve(c);
  return bytes;
}

HPROFILE Open(std::vector<BYTE> &bytes) {
  PROFILE p{PROFILE_MEMBUFFER, bytes.data(), static_cast<DWORD>(bytes.size())};
  return OpenColorProfileW(&p, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

LOGCOLORSPACEW SrgbSpace() {
  LOGCOLORSPACEW cs{};
  cs.lcsSignature = LCS_SIGNATURE;
  cs.lcsVersion = 0x400;
  cs.lcsSize = sizeof cs;
  cs.lcsCSType = LCS_sRGB;
  cs.lcsIntent = LCS_GM_IMAGES;
  return cs;
}

class IcmTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ULONG profiles = 9, transforms = 9;
    PlatformIcmCounts(&profiles, &transforms);
    EXPECT_EQ(profiles, 0u);
    EXPECT_EQ(transforms, 0u);
  }
  HTRANSFORM Make(std::vector<BYTE> dest, LOGCOLORSPACEW cs = SrgbSpace()) {
    HPROFILE d = Open(dest);
    EXPECT_NE(d, nullptr);
    HTRANSFORM t = CreateColorTransformW(&cs, d, nullptr, NORMAL_MODE | ENABLE_GAMUT_CHECKING);
    EXPECT_TRUE(CloseColorProfile(d));  // the transform keeps what it needs
    return t;
  }
};

TEST_F(IcmTest, TranslationChangesColoursAndKeepsTheFourthByte) {
  struct Case {
    std::vector<BYTE> dest;
    bool identity;
  };
  std::vector<Case> cases{{Srgb(), true}, {Rgb(1.0, 1.0), false}};
  for (auto &c : cases) {
    HTRANSFORM t = Make(c.dest);
    ASSERT_NE(t, nullptr);
    // Bytes R, G, B, x; the x byte is a flag that must survive.
    BYTE px[3][4] = {{128, 128, 128, 0xFF}, {200, 50, 20, 0x00}, {255, 255, 255, 0x5A}};
    BYTE out[3][4];
    ASSERT_TRUE(TranslateBitmapBits(t, px, BM_xBGRQUADS, 3, 1, 0, out, BM_xBGRQUADS, 0, nullptr, 0));
    EXPECT_EQ(out[0][3], 0xFF);
    EXPECT_EQ(out[1][3], 0x00);
    EXPECT_EQ(out[2][3], 0x5A);
    if (c.identity) {
      for (int i = 0; i < 3; ++i)
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out[i][ch], px[i][ch], 1);
    } else {
      EXPECT_LT(out[0][0], 80);  // mid grey in linear light is dark
      EXPECT_NEAR(out[0][0], out[0][1], 1);
      EXPECT_GE(out[2][0], 254);  // white stays white
    }
    // In place gives the same, and the other quad order agrees with it.
    BYTE inPlace[3][4];
    memcpy(inPlace, px, sizeof px);
    ASSERT_TRUE(TranslateBitmapBits(t, inPlace, BM_xBGRQUADS, 3, 1, 0, inPlace, BM_xBGRQUADS, 0, nullptr, 0));
    EXPECT_EQ(memcmp(inPlace, out, sizeof out), 0);
    BYTE bgr[4] = {px[1][2], px[1][1], px[1][0], 0x77}, bgrOut[4];
    ASSERT_TRUE(TranslateBitmapBits(t, bgr, BM_xRGBQUADS, 1, 1, 0, bgrOut, BM_xRGBQUADS, 0, nullptr, 0));
    EXPECT_EQ(bgrOut[2], out[1][0]);
    EXPECT_EQ(bgrOut[0], out[1][2]);
    EXPECT_EQ(bgrOut[3], 0x77);
    EXPECT_TRUE(DeleteColorTransform(t));
  }
}

// Between sRGB and sRGB nothing is translated; every colour, with every intent, in both
// quad orders and with the source profile in a file (as a device gets it) or named, comes
// out as the engine itself computes it from those profiles.
TEST_F(IcmTest, SrgbToSrgbGivesEveryColourAsTheEngineComputesIt) {
  constexpr DWORD kChunk = 1u << 16;
  std::vector<BYTE> bytes = Srgb();
  char file[] = "/tmp/card-icm-srgb-XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  const std::u16string name = platform::PathFromHost(file);
  struct Case {
    LONG lcsIntent;
    cmsUInt32Number intent;
    BMFORMAT format;
    cmsUInt32Number type;
    bool fromFile;
  };
  const Case cases[] = {
      {LCS_GM_IMAGES, INTENT_PERCEPTUAL, BM_xBGRQUADS, TYPE_RGBA_8, true},
      {LCS_GM_BUSINESS, INTENT_SATURATION, BM_xBGRQUADS, TYPE_RGBA_8, true},
      {LCS_GM_GRAPHICS, INTENT_RELATIVE_COLORIMETRIC, BM_xBGRQUADS, TYPE_RGBA_8, true},
      {LCS_GM_ABS_COLORIMETRIC, INTENT_ABSOLUTE_COLORIMETRIC, BM_xBGRQUADS, TYPE_RGBA_8, true},
      {LCS_GM_IMAGES, INTENT_PERCEPTUAL, BM_xRGBQUADS, TYPE_BGRA_8, false},
  };
  // The value of the third byte whose chunk differs first; -1 when none does, -2 when
  // the case could not be set up. A chunk holds every colour of one value of the third
  // byte; its pixels' top bytes differ. The cases run on threads of their own.
  auto firstDifference = [&](const Case &c) {
    LOGCOLORSPACEW cs = SrgbSpace();
    cs.lcsIntent = c.lcsIntent;
    if (c.fromFile) memcpy(cs.lcsFilename, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    HTRANSFORM t = Make(bytes, cs);
    cmsHPROFILE src = c.fromFile ? cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))
                                 : cmsCreate_sRGBProfile();
    cmsHPROFILE dst = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHTRANSFORM x = cmsCreateTransform(src, c.type, dst, c.type, c.intent, cmsFLAGS_NOCACHE);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    int differs = t && x ? -1 : -2;
    std::vector<BYTE> in(kChunk * 4), ours(in.size()), engine(in.size());
    for (DWORD i = 0; i < kChunk; ++i) {
      in[i * 4] = static_cast<BYTE>(i);
      in[i * 4 + 1] = static_cast<BYTE>(i >> 8);
      in[i * 4 + 3] = static_cast<BYTE>(i * 31);
    }
    for (int third = 0; third < 256 && differs == -1; ++third) {
      for (DWORD i = 0; i < kChunk; ++i) in[i * 4 + 2] = static_cast<BYTE>(third);
      engine = in;
      cmsDoTransform(x, in.data(), engine.data(), kChunk);
      if (!TranslateBitmapBits(t, in.data(), c.format, kChunk, 1, 0, ours.data(), c.format, 0, nullptr, 0) ||
          ours != engine)
        differs = third;
    }
    if (x) cmsDeleteTransform(x);
    if (t) DeleteColorTransform(t);
    return differs;
  };
  int results[std::size(cases)];
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i)
    threads.emplace_back([&, i] { results[i] = firstDifference(cases[i]); });
  for (std::thread &thread : threads) thread.join();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(results[i], -1) << "case " << i;
  unlink(file);
}

TEST_F(IcmTest, RowsFollowTheStride) {
  HTRANSFORM t = Make(Rgb(1.0, 1.0));
  ASSERT_NE(t, nullptr);
  // Two rows of one pixel, 8 bytes apart; the gap is not touched.
  BYTE buf[16] = {128, 128, 128, 1, 9, 9, 9, 9, 128, 128, 128, 2, 9, 9, 9, 9};
  ASSERT_TRUE(TranslateBitmapBits(t, buf, BM_xBGRQUADS, 1, 2, 8, buf, BM_xBGRQUADS, 8, nullptr, 0));
  EXPECT_LT(buf[0], 80);
  EXPECT_LT(buf[8], 80);
  EXPECT_EQ(buf[4], 9);
  EXPECT_EQ(buf[11], 2);
  EXPECT_FALSE(TranslateBitmapBits(t, buf, BM_xBGRQUADS, 2, 1, 4, buf, BM_xBGRQUADS, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TranslateBitmapBits(t, buf, BM_RGBTRIPLETS, 1, 1, 0, buf, BM_RGBTRIPLETS, 0, nullptr, 0));
  EXPECT_TRUE(DeleteColorTransform(t));
}

// A bitmap large enough to be translated on several threads, in place and
// into a buffer apart: the same bytes as its rows translated one call each,
// the gap between rows untouched.
TEST_F(IcmTest, ABigBitmapTranslatesLikeItsRowsOneByOne) {
  HTRANSFORM t = Make(Rgb(1.0, 1.0));
  ASSERT_NE(t, nullptr);
  constexpr DWORD kCx = 300, kCy = 301, kStride = kCx * 4 + 8;
  std::vector<BYTE> image(kStride * kCy);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 7 + i / 1208);
  std::vector<BYTE> byRow = image;
  for (DWORD y = 0; y < kCy; ++y)
    ASSERT_TRUE(TranslateBitmapBits(t, &byRow[y * kStride], BM_xBGRQUADS, kCx, 1, 0, &byRow[y * kStride],
                                    BM_xBGRQUADS, 0, nullptr, 0));
  std::vector<BYTE> inPlace = image;
  ASSERT_TRUE(TranslateBitmapBits(t, inPlace.data(), BM_xBGRQUADS, kCx, kCy, kStride, inPlace.data(), BM_xBGRQUADS,
                                  kStride, nullptr, 0));
  EXPECT_TRUE(inPlace == byRow);
  std::vector<BYTE> apart = image;
  ASSERT_TRUE(TranslateBitmapBits(t, image.data(), BM_xBGRQUADS, kCx, kCy, kStride, apart.data(), BM_xBGRQUADS,
                                  kStride, nullptr, 0));
  EXPECT_TRUE(apart == byRow);
  EXPECT_TRUE(DeleteColorTransform(t));
}

TEST_F(IcmTest, ASourceProfileFileInTheColourSpaceIsUsed) {
  // The linear profile as the source: dark linear values come out brighter in sRGB.
  char tmpl[] = "/tmp/card-icm-test-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  auto linear = Rgb(1.0, 1.0);
  ASSERT_EQ(write(fd, linear.data(), linear.size()), static_cast<ssize_t>(linear.size()));
  close(fd);
  LOGCOLORSPACEW cs = SrgbSpace();
  std::u16string name = platform::PathFromHost(tmpl);
  memcpy(cs.lcsFilename, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  HTRANSFORM t = Make(Srgb(), cs);
  unlink(tmpl);
  ASSERT_NE(t, nullptr);
  BYTE px[4] = {55, 55, 55, 0}, out[4];
  ASSERT_TRUE(TranslateBitmapBits(t, px, BM_xBGRQUADS, 1, 1, 0, out, BM_xBGRQUADS, 0, nullptr, 0));
  EXPECT_GT(out[0], 110);
  EXPECT_TRUE(DeleteColorTransform(t));
}

// Transforms of the same profiles share what was built; any input that differs (the
// source file's bytes under the same name, the destination) gives its own.
TEST_F(IcmTest, TransformsAgreeWithWhatTheyAreMadeOfAndNothingElse) {
  char tmpl[] = "/tmp/card-icm-test-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  auto writeSource = [&](const std::vector<BYTE> &bytes) {
    FILE *f = fopen(tmpl, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
  };
  LOGCOLORSPACEW fromFile = SrgbSpace();
  std::u16string name = platform::PathFromHost(tmpl);
  memcpy(fromFile.lcsFilename, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  struct Case {
    const char *what;
    std::vector<BYTE> source;  // written to the source file first; empty: sRGB space
    std::vector<BYTE> dest;
    LOGCOLORSPACEW cs;
    int greyBelow, greyAbove;  // mid grey comes out in (greyAbove, greyBelow)
  };
  const std::vector<Case> cases{
      {"sRGB to sRGB", {}, Srgb(), SrgbSpace(), 130, 126},
      {"sRGB to linear", {}, Rgb(1.0, 1.0), SrgbSpace(), 80, 0},
      {"linear file to sRGB", Rgb(1.0, 1.0), Srgb(), fromFile, 256, 170},
      {"the same file name, now sRGB", Srgb(), Srgb(), fromFile, 130, 126},
      {"the same file name, linear again", Rgb(1.0, 1.0), Srgb(), fromFile, 256, 170},
      {"sRGB to linear again", {}, Rgb(1.0, 1.0), SrgbSpace(), 80, 0},
  };
  const BYTE grey[2][4] = {{128, 128, 128, 0}, {250, 10, 10, 0}};  // and a red for the gamut check
  std::vector<std::vector<BYTE>> first(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (!cases[i].source.empty()) writeSource(cases[i].source);
    HTRANSFORM t = Make(cases[i].dest, cases[i].cs);
    ASSERT_NE(t, nullptr);
    BYTE out[2][4];
    ASSERT_TRUE(TranslateBitmapBits(t, const_cast<BYTE *>(&grey[0][0]), BM_xBGRQUADS, 2, 1, 0, out, BM_xBGRQUADS,
                                    0, nullptr, 0));
    EXPECT_LT(out[0][0], cases[i].greyBelow);
    EXPECT_GT(out[0][0], cases[i].greyAbove);
    first[i].assign(&out[0][0], &out[0][0] + sizeof out);
    BYTE result[2] = {0xEE, 0xEE};
    EXPECT_TRUE(CheckBitmapBits(t, const_cast<BYTE *>(&grey[0][0]), BM_xBGRQUADS, 2, 1, 0, result, nullptr, 0));
    EXPECT_TRUE(DeleteColorTransform(t));
  }
  unlink(tmpl);
  // Made again after the first was deleted: the same bytes.
  EXPECT_EQ(first[1], first[5]);
  EXPECT_EQ(first[2], first[4]);
}

TEST_F(IcmTest, GamutCheckMarksColoursTheDeviceCannotShow) {
  HTRANSFORM t = Make(Rgb(2.2, 0.5));
  ASSERT_NE(t, nullptr);
  BYTE px[2][4] = {{128, 128, 128, 0}, {255, 0, 0, 0}};
  BYTE result[2] = {0xEE, 0xEE};
  ASSERT_TRUE(CheckBitmapBits(t, px, BM_xBGRQUADS, 2, 1, 0, result, nullptr, 0));
  EXPECT_EQ(result[0], 0);
  EXPECT_GT(result[1], 0);
  EXPECT_TRUE(DeleteColorTransform(t));
}

TEST_F(IcmTest, BadProfilesAndHandlesAreRefused) {
  std::vector<BYTE> junk(200, 0x41);
  EXPECT_EQ(Open(junk), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PROFILE));
  std::vector<BYTE> tiny(16, 0);
  EXPECT_EQ(Open(tiny), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PROFILE));
  auto srgb = Srgb();
  HPROFILE p = Open(srgb);
  ASSERT_NE(p, nullptr);
  LOGCOLORSPACEW cs = SrgbSpace();
  cs.lcsSignature = 0;
  EXPECT_EQ(CreateColorTransformW(&cs, p, nullptr, NORMAL_MODE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  cs = SrgbSpace();
  EXPECT_EQ(CreateColorTransformW(&cs, reinterpret_cast<HPROFILE>(0x1234), nullptr, NORMAL_MODE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  HTRANSFORM t = CreateColorTransformW(&cs, p, p, NORMAL_MODE);  // with a target profile
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(DeleteColorTransform(t));
  EXPECT_FALSE(DeleteColorTransform(t));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  BYTE px[4] = {};
  EXPECT_FALSE(TranslateBitmapBits(t, px, BM_xBGRQUADS, 1, 1, 0, px, BM_xBGRQUADS, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(CloseColorProfile(p));
  EXPECT_FALSE(CloseColorProfile(p));
}

}  // namespace
