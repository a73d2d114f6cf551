#!/usr/bin/python3
"""Facts of Photoshop files as psd-tools reads them, for comparison with our own reader.

For each file given: the SHA-1 of the stored composite's RGB bytes (as stored: a transparent
composite is matted with white), and per layer record (in
file order, group markers included) the name, the rectangle (left, top, right, bottom) and the
SHA-1 of each channel plane: colour premultiplied as (value x alpha + 127) // 255, transparency
and masks as stored. Prints one JSON object keyed by path. Exits 77 without psd-tools.
"""
import hashlib
import json
import logging
import sys
import warnings

try:
    import numpy as np
    from psd_tools import PSDImage
except ImportError:
    sys.exit(77)

warnings.filterwarnings("ignore")
logging.disable(logging.CRITICAL)


def sha1(array):
    return hashlib.sha1(np.ascontiguousarray(array, dtype=np.uint8).tobytes()).hexdigest()


def facts(path):
    psd = PSDImage.open(path)
    header = psd._record.header
    if header.depth != 8 or int(header.color_mode) != 3:
        return {"error": "not 8-bit RGB"}
    width, height = psd.width, psd.height
    # The stored planes as they are (topil would un-matte a transparent composite).
    stored = psd._record.image_data.get_data(header)
    composite = np.stack([np.frombuffer(p, dtype=np.uint8)[: width * height] for p in stored[:3]], axis=-1)
    result = {"composite": sha1(composite), "layers": []}
    info = psd._record.layer_and_mask_information.layer_info
    if info is None or info.layer_records is None:
        return result
    version = header.version
    for record, channels in zip(info.layer_records, info.channel_image_data):
        name = record.name
        for key, block in record.tagged_blocks.items():
            if getattr(key, "value", key) == b"luni":
                name = str(block.data.value) if hasattr(block.data, "value") else str(block.data)
        name = name.strip("\0")
        left, top, right, bottom = record.left, record.top, record.right, record.bottom
        planes = {}
        for channel_info, data in zip(record.channel_info, channels):
            cid = int(channel_info.id)
            mask = record.mask_data
            if cid == -2 and mask is not None:
                w, h = mask.right - mask.left, mask.bottom - mask.top
            elif cid == -3 and mask is not None and mask.real_flags is not None:
                w, h = mask.real_right - mask.real_left, mask.real_bottom - mask.real_top
            elif -1 <= cid <= 2:
                w, h = right - left, bottom - top
            else:
                continue
            if w <= 0 or h <= 0:
                continue
            raw = data.get_data(w, h, 8, version)
            planes[cid] = np.frombuffer(raw, dtype=np.uint8)[: w * h].astype(np.uint32)
        out = {}
        for cid, plane in planes.items():
            if 0 <= cid <= 2:
                alpha = planes.get(-1, np.full_like(plane, 255))
                out[str(cid)] = {"premultiplied": sha1((plane * alpha + 127) // 255)}
            else:
                out[str(cid)] = {"plain": sha1(plane)}
        if right - left > 0 and bottom - top > 0:
            zeros = np.zeros((right - left) * (bottom - top), dtype=np.uint32)
            for cid in (0, 1, 2):
                out.setdefault(str(cid), {"premultiplied": sha1(zeros)})
        result["layers"].append({"name": name, "bounds": [left, top, right, bottom], "channels": out})
    return result


def main():
    everything = {}
    for path in sys.argv[1:]:
        try:
            everything[path] = facts(path)
        except Exception as error:  # psd-tools refuses some files our reader reads
            everything[path] = {"error": str(error)}
    json.dump(everything, sys.stdout)


main()
