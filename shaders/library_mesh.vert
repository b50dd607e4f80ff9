#version 450
#extension GL_GOOGLE_include_directive : require
#define MESH_VERTEX_STAGE
// The library's own stage writes gl_PointSize, so its pair draws POINTS primitives.
#define MESH_POINT_SIZE
// Built twice: as it is, and with LIBRARY_MESH_BASIC_OUTPUTS for pixel shaders that read only
// locations 0 to 4 (an output nobody reads is a validation layer warning).
#ifndef LIBRARY_MESH_BASIC_OUTPUTS
#define MESH_MATERIAL_VARYINGS
#endif
#include "library_interface.glsl"
#include "mesh_varyings.glsl"
#include "mesh_transform.vert.glsl"
