#version 450
// 304 bytes of vectors, then a row-major 4 x 3 matrix: three rows of 16 bytes end at 352, so the
// block fits sizeof(DrawBlock) (read as four columns it would end at 368).
layout(set = 1, binding = 0) uniform DrawBlock {
  vec4 head[19];
  layout(row_major) mat4x3 tail;
} draw;
layout(location = 0) in vec3 inPosition;
void main() { gl_Position = vec4(draw.tail * vec4(inPosition, 1.0), 1.0) + draw.head[0]; }
