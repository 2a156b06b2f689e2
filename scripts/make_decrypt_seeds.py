#!/usr/bin/python3
# Seeds for fuzz/fuzz_decrypt: every encrypted xlsx workbook of a folder tree (a compound
# document with EncryptionInfo and EncryptedPackage streams) written as the target reads its
# input: the EncryptionInfo length in two bytes (little-endian), that stream, the package.
# Needs python3-olefile (Debian).  Usage: make_decrypt_seeds.py CORPUS_DIR OUT_DIR
import os, struct, sys

import olefile

src, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
for root, _, files in os.walk(src):
    for name in sorted(files):
        path = os.path.join(root, name)
        try:
            if not olefile.isOleFile(path):
                continue
            ole = olefile.OleFileIO(path)
            if not (ole.exists("EncryptionInfo") and ole.exists("EncryptedPackage")):
                continue
            info = ole.openstream("EncryptionInfo").read()
            package = ole.openstream("EncryptedPackage").read()
        except Exception:
            continue
        if len(info) > 0xFFFF:
            continue
        with open(os.path.join(out, name + ".seed"), "wb") as f:
            f.write(struct.pack("<H", len(info)) + info + package)
        # The same description in CFB chaining, which no file of the corpus uses.
        if b"ChainingModeCBC" in info:
            cfb = info.replace(b"ChainingModeCBC", b"ChainingModeCFB")
            with open(os.path.join(out, name + ".cfb.seed"), "wb") as f:
                f.write(struct.pack("<H", len(cfb)) + cfb + package)
