// Size classes of the broad phase: which layer depth suits a box and how wide that layer's square
// regions are. Both decide the cell grid and with it the order of pair reports, so neither goes
// through the C runtime's logarithm or power (whose last bits differ between libraries): the depth
// is found by exact comparisons against precomputed thresholds and the width is read from a table
// of correctly rounded single-precision powers of 5.
#include "tavorn2d/geometry/broad_phase_multi_sap/size_class.hpp"

#include <array>

namespace tavorn2d::geometry::broad_phase_multi_sap {

namespace {

// The depth is ln(v) / L rounded to the nearest integer with halves away from zero, where L is the
// single-precision constant 1.609438 (0x1.9c0420p+0) and the quotient is taken in exact arithmetic.
// Between depth j and j + 1 (j >= 0) lies the real threshold e^(L (j + 0.5)); kUpThresholds[j] is
// the smallest float at or above it, so v >= kUpThresholds[j] means depth > j. Thresholds above the
// largest float are never reached by a finite v.
constexpr std::array<float, 55> kUpThresholds = {
    0x1.1e377cp+1f, 0x1.65c55ap+3f, 0x1.bf36b2p+5f, 0x1.17823p+8f,
    0x1.5d62bcp+10f, 0x1.b4bb6cp+12f, 0x1.10f524p+15f, 0x1.55326ep+17f,
    0x1.aa7f0ap+19f, 0x1.0a8f68p+22f, 0x1.4d3342p+24f, 0x1.a08012p+26f,
    0x1.04500cp+29f, 0x1.45641p+31f, 0x1.96bd14p+33f, 0x1.fc6c5ap+35f,
    0x1.3dc3bap+38f, 0x1.8d34a8p+40f, 0x1.f081d2p+42f, 0x1.365124p+45f,
    0x1.83e56ep+47f, 0x1.e4decap+49f, 0x1.2f0b4p+52f, 0x1.7ace1p+54f,
    0x1.d98194p+56f, 0x1.27f0fep+59f, 0x1.71ed3ep+61f, 0x1.ce688ep+63f,
    0x1.21015ap+66f, 0x1.6941bp+68f, 0x1.c3921ep+70f, 0x1.1a3b54p+73f,
    0x1.60ca28p+75f, 0x1.b8fcb4p+77f, 0x1.139df2p+80f, 0x1.58856ep+82f,
    0x1.aea6cap+84f, 0x1.0d283ep+87f, 0x1.50725p+89f, 0x1.a48ee4p+91f,
    0x1.06d95p+94f, 0x1.488fa4p+96f, 0x1.9ab38cp+98f, 0x1.00b038p+101f,
    0x1.40dc48p+103f, 0x1.91135ap+105f, 0x1.f5583p+107f, 0x1.39572p+110f,
    0x1.87ace8p+112f, 0x1.e99822p+114f, 0x1.31ff16p+117f, 0x1.7e7edcp+119f,
    0x1.de1e94p+121f, 0x1.2ad31ep+124f, 0x1.7587e6p+126f,
};

// Below 1 the depth is negative and halves round down: depth <= -m exactly when
// v <= e^(L (0.5 - m)); kDownThresholds[m - 1] is the largest float at or below that value. The
// next one would be 0, which only v = 0 reaches (and that is handled on its own).
constexpr std::array<float, 64> kDownThresholds = {
    0x1.c9f25ap-2f, 0x1.6e5b7cp-4f, 0x1.2515fcp-6f, 0x1.d4eff8p-9f,
    0x1.77266p-11f, 0x1.2c1eb2p-13f, 0x1.e0311cp-16f, 0x1.802748p-18f,
    0x1.3352ap-20f, 0x1.ebb766p-23f, 0x1.895f84p-25f, 0x1.3ab2cep-27f,
    0x1.f7847ep-30f, 0x1.92d064p-32f, 0x1.42404ep-34f, 0x1.01cd0cp-36f,
    0x1.9c7b44p-39f, 0x1.49fc36p-41f, 0x1.07fcf8p-43f, 0x1.a6618cp-46f,
    0x1.51e7a2p-48f, 0x1.0e52e8p-50f, 0x1.b084a4p-53f, 0x1.5a03b6p-55f,
    0x1.14cfc4p-57f, 0x1.bae606p-60f, 0x1.62519ep-62f, 0x1.1b747ep-64f,
    0x1.c5873p-67f, 0x1.6ad28cp-69f, 0x1.224208p-71f, 0x1.d069a6p-74f,
    0x1.7387b8p-76f, 0x1.29395ep-78f, 0x1.db8efep-81f, 0x1.7c7264p-83f,
    0x1.305b82p-85f, 0x1.e6f8dp-88f, 0x1.8593d8p-90f, 0x1.37a97ap-92f,
    0x1.f2a8c2p-95f, 0x1.8eed66p-97f, 0x1.3f2452p-99f, 0x1.fea082p-102f,
    0x1.988066p-104f, 0x1.46cd1ep-106f, 0x1.0570e4p-108f, 0x1.a24e3ap-111f,
    0x1.4ea4fap-113f, 0x1.0bb72ep-115f, 0x1.ac5848p-118f, 0x1.56ad06p-120f,
    0x1.122404p-122f, 0x1.b6a006p-125f, 0x1.5ee668p-127f, 0x1.18b85p-129f,
    0x1.c1268p-132f, 0x1.6752p-134f, 0x1.1f7p-136f, 0x1.cbcp-139f,
    0x1.6fp-141f, 0x1.24p-143f, 0x1.cp-146f, 0x1p-148f,
};

// 5^d rounded to the nearest float (ties to even) for d = kPowMinDepth ... kPowMaxDepth; smaller
// depths round to 0 and larger ones are above the width cap.
constexpr int kPowMinDepth = -64;
constexpr int kPowMaxDepth = 54;
constexpr std::array<float, kPowMaxDepth - kPowMinDepth + 1> kPowersOf5 = {
    0x1p-149f, 0x1.cp-147f, 0x1.08p-144f, 0x1.4ap-142f,
    0x1.9b8p-140f, 0x1.012p-137f, 0x1.4164p-135f, 0x1.91bcp-133f,
    0x1.f62bp-131f, 0x1.39dae8p-128f, 0x1.8851ap-126f, 0x1.ea6608p-124f,
    0x1.327fc6p-121f, 0x1.7f1fb6p-119f, 0x1.dee7a4p-117f, 0x1.2b50c6p-114f,
    0x1.7624f8p-112f, 0x1.d3ae36p-110f, 0x1.244ce2p-107f, 0x1.6d601ap-105f,
    0x1.c8b822p-103f, 0x1.1d7314p-100f, 0x1.64cfdap-98f, 0x1.be03dp-96f,
    0x1.16c262p-93f, 0x1.5c72fcp-91f, 0x1.b38fbap-89f, 0x1.1039d4p-86f,
    0x1.54484ap-84f, 0x1.a95a5cp-82f, 0x1.09d87ap-79f, 0x1.4c4e98p-77f,
    0x1.9f623ep-75f, 0x1.039d66p-72f, 0x1.4484cp-70f, 0x1.95a5fp-68f,
    0x1.fb0f6cp-66f, 0x1.3ce9a4p-63f, 0x1.8c240cp-61f, 0x1.ef2d1p-59f,
    0x1.357c2ap-56f, 0x1.82db34p-54f, 0x1.e39202p-52f, 0x1.2e3b4p-49f,
    0x1.79ca1p-47f, 0x1.d83c94p-45f, 0x1.2725dep-42f, 0x1.70ef54p-40f,
    0x1.cd2b2ap-38f, 0x1.203afap-35f, 0x1.6849b8p-33f, 0x1.c25c26p-31f,
    0x1.197998p-28f, 0x1.5fd7fep-26f, 0x1.b7cdfep-24f, 0x1.12e0bep-21f,
    0x1.5798eep-19f, 0x1.ad7f2ap-17f, 0x1.0c6f7ap-14f, 0x1.4f8b58p-12f,
    0x1.a36e2ep-10f, 0x1.0624dep-7f, 0x1.47ae14p-5f, 0x1.99999ap-3f,
    0x1p+0f, 0x1.4p+2f, 0x1.9p+4f, 0x1.f4p+6f,
    0x1.388p+9f, 0x1.86ap+11f, 0x1.e848p+13f, 0x1.312dp+16f,
    0x1.7d784p+18f, 0x1.dcd65p+20f, 0x1.2a05f2p+23f, 0x1.74876ep+25f,
    0x1.d1a94ap+27f, 0x1.2309cep+30f, 0x1.6bcc42p+32f, 0x1.c6bf52p+34f,
    0x1.1c3794p+37f, 0x1.634578p+39f, 0x1.bc16d6p+41f, 0x1.158e46p+44f,
    0x1.5af1d8p+46f, 0x1.b1ae4ep+48f, 0x1.0f0cfp+51f, 0x1.52d02cp+53f,
    0x1.a78438p+55f, 0x1.08b2a2p+58f, 0x1.4adf4cp+60f, 0x1.9d971ep+62f,
    0x1.027e72p+65f, 0x1.431e1p+67f, 0x1.93e594p+69f, 0x1.f8def8p+71f,
    0x1.3b8b5cp+74f, 0x1.8a6e32p+76f, 0x1.ed09bep+78f, 0x1.342618p+81f,
    0x1.812f9cp+83f, 0x1.e17b84p+85f, 0x1.2ced32p+88f, 0x1.78288p+90f,
    0x1.d632ap+92f, 0x1.25dfa4p+95f, 0x1.6f578cp+97f, 0x1.cb2d7p+99f,
    0x1.1efc66p+102f, 0x1.66bb8p+104f, 0x1.c06a5ep+106f, 0x1.18427cp+109f,
    0x1.5e531ap+111f, 0x1.b5e7ep+113f, 0x1.11b0ecp+116f, 0x1.561d28p+118f,
    0x1.aba472p+120f, 0x1.0b46c6p+123f, 0x1.4e1878p+125f,
};

}  // namespace

int8_t depth_for_scaled_extent(float v) {
  if (v != v) return 0;
  if (v >= 1.0f) {
    if (v > quillet2d::MAXF) return 127;
    int depth = 0;
    for (float threshold : kUpThresholds) {
      if (!(v >= threshold)) break;
      ++depth;
    }
    return static_cast<int8_t>(depth);
  }
  // ln(0) is minus infinity, which clamps to the smallest depth; v is never negative.
  if (!(v > 0.0f)) return -128;
  int depth = 0;
  for (float threshold : kDownThresholds) {
    if (!(v <= threshold)) break;
    --depth;
  }
  return static_cast<int8_t>(depth);
}

int8_t layer_depth_of(const quillet2d::Aabb& box) { return depth_for_scaled_extent(scaled_extent(box)); }

float region_width(int8_t depth) {
  if (depth > kPowMaxDepth) return MAX_REGION_WIDTH;
  if (depth < kPowMinDepth) return 0.0f;
  const float p = kPowersOf5[static_cast<std::size_t>(depth - kPowMinDepth)];
  return p < MAX_REGION_WIDTH ? p : MAX_REGION_WIDTH;
}

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
