#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Converts a folder of Vexa images to PNG across the worker processes of a Dask cluster.

    dask_convert.py photos --output-dir png --report run.jsonl            # a local cluster
    dask_convert.py photos --output-dir png --scheduler tcp://host:8786   # a running cluster

Each worker reads a file's bytes, decodes them with the vexa module and writes the PNG; files
are spread over the workers one at a time. The report holds one JSON line per input with the
fields of `vexa decode --report` (path, output, status, reason, coding, width, height, size,
seconds, and rows_decoded for partial outputs), and a summary line goes to standard error. Exit
status: 0 when every file converted, 1 when any failed. With --skip-existing, files whose PNG
exists are skipped, so a stopped run resumes where it was.
"""

import argparse
import json
import os
import sys
import time
from pathlib import Path


def convert_one(path, output, allow_partial=False, skip_existing=False):
    """Converts one file on a worker and returns its report line."""
    import vexa
    from PIL import Image

    started = time.perf_counter()
    line = {"path": str(path), "output": str(output), "status": "failed", "reason": "",
            "coding": "", "width": 0, "height": 0, "size": 0}
    try:
        if skip_existing and os.path.exists(output):
            line["status"] = "skipped"
            return line
        with open(path, "rb") as source:
            data = source.read()
        line["size"] = len(data)
        header = vexa.info(data)
        line.update(coding=header.coding, width=header.width, height=header.height)
        error = None
        if allow_partial:
            pixels, error = vexa.decode_partial(data)
        else:
            pixels = vexa.decode(data)
        picture = Image.frombytes("RGB", (header.width, header.height), pixels.tobytes())
        # Written beside the output and renamed, so a PNG is whole or absent.
        partial_name = f"{output}.{os.getpid()}.part"
        picture.save(partial_name, "PNG")
        os.replace(partial_name, output)
        if error is None:
            line["status"] = "converted"
        else:
            line.update(status="partial", reason=error.reason, rows_decoded=error.rows_decoded)
    except vexa.VexaError as error:
        line["reason"] = f"{path}: {error.reason}"
    except OSError as error:
        line["reason"] = f"{path}: {error.strerror or error}"
    finally:
        line["seconds"] = round(time.perf_counter() - started, 6)
    return line


def inputs(folder, recursive):
    pattern = "**/*.vxi" if recursive else "*.vxi"
    return sorted(p for p in Path(folder).glob(pattern) if p.is_file())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", help="folder of .vxi files")
    parser.add_argument("--output-dir", required=True, help="where the PNGs go")
    parser.add_argument("-r", "--recursive", action="store_true", help="descend into folders")
    parser.add_argument("--scheduler", help="address of a running scheduler (tcp://host:8786)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(),
                        help="worker processes of the local cluster (default: the cores)")
    parser.add_argument("--report", help="append one JSON line per input to this file")
    parser.add_argument("--allow-partial", action="store_true",
                        help="write the rows before a fault of damaged or truncated files")
    parser.add_argument("--skip-existing", action="store_true", help="skip files already done")
    options = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster, as_completed

    folder = Path(options.folder)
    out_dir = Path(options.output_dir)
    paths = inputs(folder, options.recursive)
    outputs = [out_dir / p.relative_to(folder).with_suffix(".png") for p in paths]
    for output in outputs:
        output.parent.mkdir(parents=True, exist_ok=True)

    if options.scheduler:
        client = Client(options.scheduler)
    else:
        cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    counts = {"converted": 0, "partial": 0, "failed": 0, "skipped": 0}
    report = open(options.report, "a") if options.report else None
    try:
        futures = client.map(convert_one, [str(p) for p in paths], [str(o) for o in outputs],
                             allow_partial=options.allow_partial,
                             skip_existing=options.skip_existing, pure=False)
        for future in as_completed(futures):
            line = future.result()
            counts[line["status"]] += 1
            if line["status"] == "failed":
                print(line["reason"], file=sys.stderr)
            if report:
                report.write(json.dumps(line) + "\n")
                report.flush()
    finally:
        if report:
            report.close()
        client.close()
        if not options.scheduler:
            cluster.close()
    print(f"{counts['converted'] + counts['partial']} converted ({counts['partial']} partial), "
          f"{counts['failed']} failed, {counts['skipped']} skipped", file=sys.stderr)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
