#version 450
#extension GL_GOOGLE_include_directive : require
// Test shader: the target is cut into MAX_SHADER_LIGHTS vertical bands; band i shows the diffuse
// colour of light i as the library handed it over, black past the light count.
#include "library_interface.glsl"

layout(location = 0) out vec4 outColor;

void main() {
  int band = int(gl_FragCoord.x) / 80;
  outColor = band < frame.lightCount.x ? vec4(frame.lights[band].diffuse.rgb, 1.0)
                                       : vec4(0.0, 0.0, 0.0, 1.0);
}
