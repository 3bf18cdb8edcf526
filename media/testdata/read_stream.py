#!/usr/bin/env python3
"""An independent reader of the backup stream, written from
docs/stream-format.md alone: walks every backup set and file record of a
file medium and prints one line per record: its path, then each attribute
as name=type-code/size. Exits 1 at anything it cannot read."""
import struct
import sys
import zlib

MAGIC = bytes.fromhex("d09cfad7dd1bd211802c00805f51d3f5")
FILE_MAGIC = bytes.fromhex("d09cfb37dd1ba211802ac0806f15d315")
RAW_FLAG = 1 << 63


def fail(why):
    print("unreadable: " + why, file=sys.stderr)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    at = 0
    while at < len(data):
        if data[at:at + 48] != MAGIC * 3:
            fail("no backup header at %d" % at)
        version, _, compressed, n1, n2, n3 = struct.unpack_from("<iiiiii", data, at + 52)
        at += 108 + n1 + n2 + n3
        while data[at:at + 16] == FILE_MAGIC:
            at += 16
            (name_length,) = struct.unpack_from("<i", data, at)
            name = data[at + 4:at + 4 + name_length - 1].decode("utf-8", "replace")
            at += 4 + name_length
            mode, _, _, size, stored, _, _, _ = struct.unpack_from("<IIIqqiii", data, at)
            at += 40
            kind = mode & 0xF000
            raw = (stored & RAW_FLAG) != 0
            stored &= ~RAW_FLAG
            if kind == 0x8000:
                payload = data[at:at + stored]
                if len(payload) != stored:
                    fail("payload of %s cut short" % name)
                if compressed == 1 and not raw and stored > 0:
                    payload = zlib.decompressobj().decompress(payload)
                if len(payload) != size:
                    fail("%s holds %d bytes, not %d" % (name, len(payload), size))
                at += stored
            elif kind == 0xA000:
                (link_length,) = struct.unpack_from("<i", data, at)
                at += 4 + link_length
            attributes = []
            if kind in (0x8000, 0x4000, 0xA000):
                (count,) = struct.unpack_from("<I", data, at)
                at += 4
                for _ in range(count):
                    raw_name = data[at:at + 256]
                    type_code, attribute_size = struct.unpack_from("<Iq", data, at + 256)
                    at += 268 + attribute_size
                    attributes.append("%s=%08x/%d" % (raw_name.split(b"\0")[0].decode(),
                                                      type_code, attribute_size))
            if at > len(data):
                fail("record of %s runs past the end" % name)
            print(" ".join([name] + attributes))


if __name__ == "__main__":
    main(sys.argv[1])
