#version 450
layout(set = 2, binding = 0) uniform Extra { vec4 tint; } extra;
layout(location = 0) out vec4 outColor;
void main() { outColor = extra.tint; }
