#version 450
#extension GL_GOOGLE_include_directive : require
#define MESH_VERTEX_STAGE
#include "library_interface.glsl"
#include "mesh_varyings.glsl"
#include "mesh_transform.vert.glsl"
