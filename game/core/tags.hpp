// Marker components of the play scene: which entities make up the level, and the roles the per-frame
// systems look them up by.
#pragma once

namespace kestrava::tags {

// Every top-level entity of the level scene; leaving play despawns them with their descendants.
struct Level {};
struct Rocket {};
struct Crystal {};
struct ExitCross {};
struct ExitParticles {};
struct TimeCounter {};
struct TutorialText {};
struct SlidingEffect {};
struct SlidingSparksEffect {};
struct SurfaceDustEffect {};
struct SurfaceGasStreamEffectA {};
struct SurfaceGasStreamEffectB {};
struct Exhaust {};
struct EngineSmokeEffect {};
struct RocketEngineSound {};
struct RocketEngineFlappingSound {};
struct RocketSlidingSound {};

}  // namespace kestrava::tags
