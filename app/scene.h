// The lighting demo's whole configuration: every value it passes to the library, in one place.
#pragma once

#include <game/game.h>

namespace lighting_demo {

inline constexpr bool kWindowed = true;

inline constexpr const char* kVertexShaderFile = "normal_mesh_lights_vs.spv";
inline constexpr const char* kPixelShaderFile = "normal_mesh_lights_ps.spv";
inline constexpr const char* kModelFile = "normal_box.gltf";

inline constexpr bool kUserShaderMode = true;
inline constexpr bool kDefaultLightEnabled = false;

// The directional light keeps the library's default colours.
inline constexpr game::Vector kDirectionalLightDirection{-1.0f, -1.0f, 0.0f};

// The point light keeps the library's default colours; its position is animated.
inline constexpr game::Vector kPointLightStartPosition{0.0f, 0.0f, 0.0f};
inline constexpr float kPointLightRange = 1000.0f;
inline constexpr float kPointLightAttenuation0 = 0.86f;
inline constexpr float kPointLightAttenuation1 = 0.0f;
inline constexpr float kPointLightAttenuation2 = 0.0f;

// The green spot light keeps the library's default specular colour; its position and direction
// are animated.
inline constexpr game::Vector kSpotLightStartPosition{0.0f, 0.0f, 0.0f};
inline constexpr game::Vector kSpotLightStartDirection{0.0f, -1.0f, 0.0f};
inline constexpr float kSpotLightOuterConeAngle = 0.7f;  // radians, full cone
inline constexpr float kSpotLightInnerConeAngle = 0.6f;  // radians, full cone
inline constexpr float kSpotLightRange = 1000.0f;
inline constexpr float kSpotLightAttenuation0 = 0.391586f;
inline constexpr float kSpotLightAttenuation1 = 0.001662f;
inline constexpr float kSpotLightAttenuation2 = 0.0f;
inline constexpr game::Color kSpotLightAmbient{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr game::Color kSpotLightDiffuse{0.0f, 1.0f, 0.0f, 0.0f};

inline constexpr game::Handle kDrawTarget = game::kBackBuffer;

// The up vector is the library's fixed (0, 1, 0).
inline constexpr game::Vector kCameraPosition{400.0f, 200.0f, -400.0f};
inline constexpr game::Vector kCameraTarget{0.0f, 0.0f, 0.0f};

// Animation steps once per presented frame, not by a clock.
inline constexpr float kLightAngleStep = 0.02f;           // radians per frame
inline constexpr float kModelAngleStep = 0.002f;          // radians per frame
inline constexpr float kPointLightCircleRadius = 600.0f;  // in the plane y = 0
inline constexpr float kSpotLightCircleRadius = 700.0f;   // in the plane x = 0

inline constexpr game::Key kQuitKey = game::Key::kEscape;

}  // namespace lighting_demo
