#!/usr/bin/python3
"""An independent reading of Photoshop files for tst_PSDRealFiles (the layer tree), through psd-tools.

For each path given, prints one JSON line: the file's size and its layers in the order the
editor reads records (bottom first, a group after its children), each with its name, group flag,
parent (the index of its group, or -1), rectangle and the MD5 of each premultiplied colour plane
(red, green, blue, alpha) of its stored pixels. A file psd-tools cannot read gives its error.
"""
import hashlib
import json
import sys

import numpy
from psd_tools import PSDImage


def planes(layer):
    try:
        image = layer.topil()
    except Exception:  # noqa: BLE001 - a layer psd-tools cannot draw is compared by the rest
        return None
    if image is None:
        return None
    rgba = numpy.asarray(image.convert("RGBA"), dtype=numpy.uint32)
    alpha = rgba[:, :, 3]
    digests = []
    for c in range(3):
        premultiplied = ((rgba[:, :, c] * alpha + 127) // 255).astype(numpy.uint8)
        digests.append(hashlib.md5(premultiplied.tobytes()).hexdigest())
    digests.append(hashlib.md5(alpha.astype(numpy.uint8).tobytes()).hexdigest())
    return digests


def walk(group, parent, out):
    for layer in group:
        if layer.is_group():
            walk(layer, id(layer), out)
            out.append({"key": id(layer), "name": layer.name, "group": True, "parent": parent,
                        "bbox": list(layer.bbox)})
        else:
            out.append({"key": id(layer), "name": layer.name, "group": False, "parent": parent,
                        "bbox": list(layer.bbox), "planes": planes(layer)})


def ordered(psd):
    layers = []
    walk(psd, None, layers)
    index = {entry["key"]: i for i, entry in enumerate(layers)}
    for entry in layers:
        entry["parent"] = -1 if entry["parent"] is None else index[entry["parent"]]
        del entry["key"]
    return layers


def main():
    for path in sys.argv[1:]:
        try:
            psd = PSDImage.open(path)
            layers = ordered(psd)
            print(json.dumps({"path": path, "size": list(psd.size), "layers": layers}))
        except Exception as error:  # noqa: BLE001 - reported to the test
            print(json.dumps({"path": path, "error": repr(error)}))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
