#version 450
layout(input_attachment_index = 0, set = 1, binding = 1) uniform subpassInput previous;
layout(location = 0) out vec4 outColor;
void main() { outColor = subpassLoad(previous); }
