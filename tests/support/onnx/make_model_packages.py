"""Writes the four-stem model's packages for the download tests: POSIX ustar
archives in gzip, made with Python's tarfile.

    make_model_packages.py MODEL FOLDER

  plain.tgz      a README, then "htdemucs.onnx" at the top
  deep.tgz       a link and a folder named "htdemucs.onnx" first, then the
                 model inside a folder path long enough to need the prefix field
  missing.tgz    no model entry
  truncated.tgz  plain.tgz's archive cut off inside the model's data
"""
import gzip
import io
import os
import sys
import tarfile


def add_bytes(tar, name, data, kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    info.mode = 0o644
    tar.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def archive(entries):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for entry in entries:
            add_bytes(tar, *entry)
    return raw.getvalue()


def write(folder, name, tar_bytes):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(gzip.compress(tar_bytes))


def main():
    model = open(sys.argv[1], "rb").read()
    folder = sys.argv[2]
    plain = archive([("README", b"stems\n"), ("htdemucs.onnx", model)])
    write(folder, "plain.tgz", plain)
    deep_folder = "package/" + "d" * 60 + "/" + "e" * 60
    write(folder, "deep.tgz", archive([
        ("links/htdemucs.onnx", b"", tarfile.SYMTYPE, "../elsewhere"),
        ("folders/htdemucs.onnx", b"", tarfile.DIRTYPE),
        (deep_folder + "/htdemucs.onnx", model)]))
    write(folder, "missing.tgz", archive([("README", b"stems\n"), ("other.onnx", model)]))
    write(folder, "truncated.tgz", plain[: 512 * 3 + len(model) // 2])


if __name__ == "__main__":
    main()
