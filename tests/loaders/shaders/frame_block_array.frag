#version 450
// The frame block as an array of two: one binding, two descriptors the library does not have.
layout(set = 0, binding = 0) uniform FrameBlock { vec4 tint; } frames[2];
layout(location = 0) out vec4 outColor;
void main() { outColor = frames[0].tint + frames[1].tint; }
