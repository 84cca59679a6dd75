"""Reference side of the property-list tests: python's plistlib, independent of our reader and writer.

plist_ref.py write PATH   writes the reference value as a binary property list
plist_ref.py check PATH   exits 0 when PATH holds exactly the reference value (plus the float32 entry)
plist_ref.py get PATH KEY prints the hex of the data value under KEY
plist_ref.py put PATH KEY TEXT  adds a string value to an existing binary property list
"""
import plistlib
import sys


def reference():
    return {
        "name": "R\u00f6hre",
        "ascii": "Transistor",
        "emoji": "Kl\u00e4nge \U0001F50A",
        "empty": "",
        "data": bytes(range(200)),
        "ints": [0, 1, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**62, -1, -(2**31), -(2**63)],
        "reals": [0.5, -1.25e-7, 1e300],
        "nested": {"a": [{"b": [1, {"c": "d"}]}], "t": True, "f": False},
        "many": ["s%d" % i for i in range(300)],
    }


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "write":
        with open(path, "wb") as f:
            plistlib.dump(reference(), f, fmt=plistlib.FMT_BINARY)
        return 0
    with open(path, "rb") as f:
        value = plistlib.load(f)
    if mode == "check":
        f32 = value.pop("f32", None)
        # A float32 0.1 widened to double: close to 0.1 but not the double 0.1.
        if f32 is None or abs(f32 - 0.1) > 1e-7 or f32 == 0.1:
            print("f32 wrong:", f32)
            return 1
        if value != reference():
            print("differs:", value)
            return 1
        return 0
    if mode == "get":
        print(value[sys.argv[3]].hex())
        return 0
    if mode == "put":
        value[sys.argv[3]] = sys.argv[4]
        with open(path, "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)
        return 0
    return 2


sys.exit(main())
