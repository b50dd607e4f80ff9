#!/usr/bin/env python3
"""Writes a still glTF model in which one mesh is drawn by many nodes: a UV sphere of
(RINGS + 1) x (SEGMENTS + 1) vertices on a COUNT x COUNT grid of nodes, each turned its own way.
The frame-time and memory A/B of a mesh kept once against a copy per node (bench/README.md).

    bench/instanced_model.py FOLDER [COUNT [RINGS [SEGMENTS]]]
"""
import json
import math
import struct
import sys
from pathlib import Path


def main():
    folder = Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rings = int(sys.argv[3]) if len(sys.argv) > 3 else 32
    segments = int(sys.argv[4]) if len(sys.argv) > 4 else 32
    positions, normals, indices = [], [], []
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for s in range(segments + 1):
            phi = 2 * math.pi * s / segments
            n = (math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi))
            normals.append(n)
            positions.append(n)
    for r in range(rings):
        for s in range(segments):
            a = r * (segments + 1) + s
            b = a + segments + 1
            indices += [a, a + 1, b, a + 1, b + 1, b]
    bin_data = b"".join(struct.pack("<3f", *p) for p in positions)
    bin_data += b"".join(struct.pack("<3f", *n) for n in normals)
    bin_data += b"".join(struct.pack("<I", i) for i in indices)
    vertex_bytes = 12 * len(positions)
    nodes = []
    for y in range(count):
        for x in range(count):
            angle = 0.37 * (x * count + y)
            nodes.append({"mesh": 0,
                          "translation": [2.5 * (x - count / 2), 2.5 * (y - count / 2), 0],
                          "rotation": [0, math.sin(angle / 2), 0, math.cos(angle / 2)]})
    model = {
        "asset": {"version": "2.0"},
        "scenes": [{"nodes": list(range(len(nodes)))}],
        "nodes": nodes,
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2}]}],
        "buffers": [{"uri": "instanced.bin", "byteLength": len(bin_data)}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": vertex_bytes},
            {"buffer": 0, "byteOffset": vertex_bytes, "byteLength": vertex_bytes},
            {"buffer": 0, "byteOffset": 2 * vertex_bytes, "byteLength": 4 * len(indices)}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3",
             "min": [-1, -1, -1], "max": [1, 1, 1]},
            {"bufferView": 1, "componentType": 5126, "count": len(normals), "type": "VEC3"},
            {"bufferView": 2, "componentType": 5125, "count": len(indices), "type": "SCALAR"}],
    }
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "instanced.bin").write_bytes(bin_data)
    (folder / "instanced.gltf").write_text(json.dumps(model))


if __name__ == "__main__":
    main()
