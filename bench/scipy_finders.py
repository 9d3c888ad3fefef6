#!/usr/bin/python3
"""The sensor finders against what a SciPy user would write, in one run.

Runs bench_finders once to write its spectra (--write-spectra) and once to
time them (JSON output), then works through the same data with NumPy/SciPy
and prints the tables side by side:

  precision  RMS error of the found wavelength against the true centre, per
             noise level: algorithms 1-3 and a least-squares Gaussian fit of
             each peak (scipy.optimize.curve_fit)
  speed      findSensors per 8-channel spectrum per algorithm against
             scipy.signal.find_peaks + peak_widths(rel_height=0.5)
  cavity     one cavity window (1000 trials) against the same sums in NumPy
  whittaker  the 20001-value solve against scipy.linalg.solveh_banded on the
             same system; both judged against a long-double refined reference,
             and against each other at a lambda where scipy is accurate
  gaussian   algorithm 7's two filters per channel against
             scipy.ndimage.gaussian_filter1d

Needs Debian's python3-numpy and python3-scipy; run with /usr/bin/python3:

  /usr/bin/python3 bench/scipy_finders.py build-bench/bench/bench_finders
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy import linalg, ndimage, optimize, signal

FWHM_TO_SIGMA = 1.0 / (2.0 * np.sqrt(2.0 * np.log(2.0)))


def read_meta(directory):
    meta = {}
    with open(os.path.join(directory, "meta.txt")) as f:
        for line in f:
            key, _, value = line.strip().partition(" ")
            meta[key] = value
    return meta


def load(directory, name, shape=None):
    values = np.fromfile(os.path.join(directory, name), dtype="<f8")
    return values.reshape(shape) if shape else values


def median_time(function, repeat, number=1):
    """Median of `repeat` runs of `number` calls, seconds per call (the C++
    side reports the median of its repetitions too)."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(number):
            function()
        times.append((time.perf_counter() - start) / number)
    return float(np.median(times))


def gaussian(x, amplitude, centre, sigma, floor):
    return amplitude * np.exp(-0.5 * ((x - centre) / sigma) ** 2) + floor


def curve_fit_centres(x, powers_db, windows):
    """Centre of a Gaussian fitted in linear power to each window's samples."""
    linear = 10.0 ** (powers_db / 10.0)
    centres = np.full(powers_db.shape[:1] + (len(windows),), np.nan)
    for c in range(powers_db.shape[0]):
        for w, (bottom, top) in enumerate(windows):
            inside = (x >= bottom) & (x <= top)
            xs, ys = x[inside], linear[c, inside]
            top_index = int(np.argmax(ys))
            guess = (ys[top_index], xs[top_index], 0.2 * FWHM_TO_SIGMA, float(np.min(ys)))
            try:
                params, _ = optimize.curve_fit(gaussian, xs, ys, p0=guess)
                centres[c, w] = params[1]
            except RuntimeError:
                pass  # did not converge: not found
    return centres


def find_peaks_pipeline(powers_db):
    """find_peaks + peak_widths(rel_height=0.5) per channel; the centre is the
    middle of the half-height crossings (fractional samples)."""
    out = []
    for channel in powers_db:
        peaks, properties = signal.find_peaks(channel, prominence=10.0)
        widths = signal.peak_widths(
            channel, peaks, rel_height=0.5,
            prominence_data=(properties["prominences"], properties["left_bases"],
                             properties["right_bases"]))
        out.append(0.5 * (widths[2] + widths[3]))
    return out


def pipeline_centres(x, powers_db, windows):
    step = x[1] - x[0]
    found = find_peaks_pipeline(powers_db)
    centres = np.full(powers_db.shape[:1] + (len(windows),), np.nan)
    for c, positions in enumerate(found):
        wavelengths = x[0] + positions * step
        for w, (bottom, top) in enumerate(windows):
            inside = wavelengths[(wavelengths >= bottom) & (wavelengths <= top)]
            if inside.size == 1:
                centres[c, w] = inside[0]
    return centres


def rms_pm(found, truth):
    ok = np.isfinite(found)
    if not ok.any():
        return float("nan"), 0
    return 1000.0 * float(np.sqrt(np.mean((found[ok] - truth[ok]) ** 2))), int(ok.sum())


def cavity_direct(s, start, step, trials):
    """The cavity sums as written, evaluated by NumPy: |sum s_i e^(i phi_ij)|."""
    n = s.size
    i = np.arange(n)
    amplitudes = np.empty(trials)
    chunk = 100  # trials per block, to keep the phase matrix small
    for j0 in range(0, trials, chunk):
        x = start + np.arange(j0, min(trials, j0 + chunk)) * step
        phi = 2.0 * np.pi * np.outer(x, i) / n
        u = np.cos(phi) @ s
        v = np.sin(phi) @ s
        amplitudes[j0:j0 + x.size] = np.sqrt(u * u + v * v)
    return amplitudes


def whittaker_banded(n, lam):
    """I + lam D'D (D: second differences) in the upper banded storage of
    solveh_banded."""
    main = np.zeros(n)
    for offset, weight in ((0, 1.0), (1, -2.0), (2, 1.0)):
        main[offset:offset + n - 2] += weight * weight
    first = np.zeros(n - 1)
    first[0:n - 2] += -2.0  # 1 x -2 of row r at (r, r + 1)
    first[1:n - 1] += -2.0  # -2 x 1 of row r at (r + 1, r + 2)
    ab = np.zeros((3, n))
    ab[2] = 1.0 + lam * main
    ab[1, 1:] = lam * first
    ab[0, 2:] = lam  # 1 x 1 of row r at (r, r + 2)
    return ab


def banded_residual(lam, z, y):
    """y - (I + lam D'D) z in extended precision (long double), written as
    y - z - lam D'(D z): the second differences of a smooth z cancel exactly,
    so the rounding is relative to lam |D z| rather than to lam |z|."""
    z = np.asarray(z, dtype=np.longdouble)
    dz = np.longdouble(lam) * (z[:-2] - 2 * z[1:-1] + z[2:])
    r = y.astype(np.longdouble) - z
    r[:-2] -= dz
    r[1:-1] += 2 * dz
    r[2:] -= dz
    return r


def refined_solution(ab, lam, y, steps=5):
    """solveh_banded improved by iterative refinement with extended-precision
    residuals, kept in long double: the reference both double-precision
    solves are judged by."""
    z = linalg.solveh_banded(ab, y).astype(np.longdouble)
    for _ in range(steps):
        correction = linalg.solveh_banded(ab, np.asarray(banded_residual(lam, z, y), dtype=float))
        z += correction.astype(np.longdouble)
    return z


def relative(a, b):
    """max |a - b| / max |b|, in long double."""
    a = np.asarray(a, dtype=np.longdouble)
    b = np.asarray(b, dtype=np.longdouble)
    return float(np.max(np.abs(a - b)) / np.max(np.abs(b)))


def find_peaks_per_window(x, powers_db, windows):
    """The pipeline window by window: the highest peak of each window."""
    step = x[1] - x[0]
    out = []
    for channel in powers_db:
        for bottom, top in windows:
            lo = int(np.ceil((bottom - x[0]) / step))
            hi = int(np.floor((top - x[0]) / step)) + 1
            part = channel[lo:hi]
            peaks, _ = signal.find_peaks(part)
            if peaks.size == 0:
                continue
            top_peak = peaks[np.argmax(part[peaks])]
            widths = signal.peak_widths(part, [top_peak], rel_height=0.5)
            out.append(lo + 0.5 * (widths[2][0] + widths[3][0]))
    return out


def run_benchmarks(binary, repetitions):
    result = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True)
    report = json.loads(result.stdout)
    out = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        b["seconds"] = b["real_time"] * unit
        out[b["run_name"]] = b
    return report["context"], out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary", nargs="?", default="build-bench/bench/bench_finders",
                        help="the bench_finders program of a Release build")
    parser.add_argument("--repetitions", type=int, default=5,
                        help="C++ repetitions; medians are compared")
    parser.add_argument("--dir", default=None, help="where the spectra go (default: a temp dir)")
    args = parser.parse_args()

    directory = args.dir or tempfile.mkdtemp(prefix="varnex-finderbench-")
    os.makedirs(directory, exist_ok=True)
    subprocess.run([args.binary, "--write-spectra=" + directory], check=True)
    meta = read_meta(directory)
    channels, windows, samples = (int(meta[k]) for k in ("channels", "windows", "samples"))
    first, pitch, width = (float(meta[k]) for k in
                           ("window_first_nm", "window_pitch_nm", "window_width_nm"))
    window_bounds = [(first + pitch * w, first + pitch * w + width) for w in range(windows)]
    noise_levels = [float(v) for v in meta["noise_db"].split()]
    x = load(directory, "wavelengths.f64")
    truth = load(directory, "centres.f64", (channels, windows))
    spectra = [load(directory, "powers-%d.f64" % k, (channels, samples))
               for k in range(len(noise_levels))]

    print("load before the C++ run: %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    context, cpp = run_benchmarks(args.binary, args.repetitions)
    # library_build_type is that of the Google Benchmark library, not ours.
    print("C++ benchmark: %s, %s CPUs; medians of %d repetitions, scipy medians too" % (
        context.get("date"), context.get("num_cpus"), args.repetitions))
    print("spectra: %s (identical for both sides)\n" % directory)

    print("Precision: RMS error against the true centre, pm (found of %d)" % (channels * windows))
    print("%-10s %14s %14s %14s %16s %16s" % ("noise dB", "alg 1", "alg 2", "alg 3",
                                              "curve_fit", "find_peaks mid"))
    for k, noise in enumerate(noise_levels):
        cells = []
        for algorithm in (1, 2, 3):
            b = cpp.get("BM_Precision/%d/%d/iterations:1" % (algorithm, round(noise * 100)))
            cells.append("%8.3f (%3d)" % (b["rms_pm"], b["found"]) if b else "-")
        fit = rms_pm(curve_fit_centres(x, spectra[k], window_bounds), truth)
        mid = rms_pm(pipeline_centres(x, spectra[k], window_bounds), truth)
        print("+-%-8.2f %14s %14s %14s %10.3f (%3d) %10.3f (%3d)" % (
            noise, cells[0], cells[1], cells[2], fit[0], fit[1], mid[0], mid[1]))

    speed = spectra[noise_levels.index(float(meta["speed_noise_db"]))]
    scipy_time = median_time(lambda: find_peaks_pipeline(speed), repeat=20)
    peaks_found = sum(p.size for p in find_peaks_pipeline(speed))
    window_time = median_time(lambda: find_peaks_per_window(x, speed, window_bounds), repeat=5)
    print("\nSpeed per 8-channel spectrum (%d windows); scipy find_peaks + peak_widths:\n"
          "  whole channels (prominence >= 10 dB): %.3f ms (%d peaks)\n"
          "  window by window (highest peak):      %.3f ms\n"
          "  ratios against the faster (whole channels)" % (
              channels * windows, scipy_time * 1e3, peaks_found, window_time * 1e3))
    print("%-12s %12s %8s %12s" % ("algorithm", "C++ ms", "found", "scipy/C++"))
    for algorithm in range(0, 8):
        b = cpp.get("BM_Dispatch/%d" % algorithm)
        if not b:
            continue
        name = "all seven" if algorithm == 0 else str(algorithm)
        print("%-12s %12.3f %8d %11.1fx" % (name, b["seconds"] * 1e3, b["found"],
                                            scipy_time / b["seconds"]))

    s = load(directory, "cavity-s.f64")
    low, step, cpp_best = meta["cavity_low_step_best"].split()
    low, step, cpp_best = float(low), float(step), int(cpp_best)
    trials = int(meta["cavity_trials"])
    amplitudes = cavity_direct(s, low, step, trials)
    numpy_time = median_time(lambda: cavity_direct(s, low, step, trials), repeat=3)
    print("\nCavity window, %d trials x %d samples (worked example)" % (trials, s.size))
    print("  C++ chirp-z (resample + scan): %8.3f ms  trial %d" % (
        cpp["BM_CavityWindow"]["seconds"] * 1e3, cpp["BM_CavityWindow"]["trial"]))
    print("  C++ direct sums:               %8.3f ms  trial %d" % (
        cpp["BM_CavityDirect/iterations:5"]["seconds"] * 1e3,
        cpp["BM_CavityDirect/iterations:5"]["trial"]))
    print("  NumPy direct sums:             %8.3f ms  trial %d (C++ wrote %d)" % (
        numpy_time * 1e3, int(np.argmax(amplitudes)), cpp_best))

    y = load(directory, "whittaker-y.f64")
    z_cpp = load(directory, "whittaker-z.f64")
    lam = float(meta["whittaker_lambda"])
    ab = whittaker_banded(y.size, lam)
    z_py = linalg.solveh_banded(ab, y)
    banded_time = median_time(lambda: linalg.solveh_banded(ab, y), repeat=50)
    z_ref = refined_solution(ab, lam, y)
    print("\nWhittaker, %d values, lambda %g (condition about %.0e)" % (y.size, lam, 1 + 16 * lam))
    print("  C++ factorise + solve:    %8.3f ms" % (cpp["BM_Whittaker"]["seconds"] * 1e3))
    print("  C++ solve (stored LDL'):  %8.3f ms  (LDL' sweeps + 2 refinement steps)" % (
        cpp["BM_WhittakerSolve"]["seconds"] * 1e3))
    if "BM_WhittakerBatch" in cpp:
        print("  C++ solve of 8 channels together: %8.3f ms  (%.3f ms per channel)" % (
            cpp["BM_WhittakerBatch"]["seconds"] * 1e3, cpp["BM_WhittakerBatch"]["seconds"] * 1e3 / 8))
    print("  solveh_banded:            %8.3f ms" % (banded_time * 1e3))
    print("  max error / max |z| against the long-double refined reference:"
          " C++ %.3g, solveh_banded %.3g" % (relative(z_cpp, z_ref), relative(z_py, z_ref)))
    agreement = relative(z_cpp, z_py)
    print("  max |z_C++ - z_scipy| / max |z_scipy| = %.3g (%s 1e-9; scipy's own error bounds it)"
          % (agreement, "within" if agreement <= 1e-9 else "NOT within"))
    # The same on a channel of the speed spectrum (dBm), as algorithm 6 smooths it.
    channel = load(directory, "gauss-y.f64")
    z_cpp = load(directory, "whittaker-spectrum-z.f64")
    z_py = linalg.solveh_banded(ab, channel)
    z_ref = refined_solution(ab, lam, channel)
    print("  on channel 1 of the speed spectrum: against the reference C++ %.3g, solveh_banded"
          " %.3g; C++ vs scipy %.3g" % (relative(z_cpp, z_ref), relative(z_py, z_ref),
                                        relative(z_cpp, z_py)))
    # A lambda at which solveh_banded itself is accurate to better than 1e-9.
    small = float(meta["whittaker_small_lambda"])
    z_cpp = load(directory, "whittaker-small-z.f64")
    ab_small = whittaker_banded(y.size, small)
    z_py = linalg.solveh_banded(ab_small, y)
    z_ref = refined_solution(ab_small, small, y)
    agreement = relative(z_cpp, z_py)
    print("  lambda %g: against the reference C++ %.3g, solveh_banded %.3g; C++ vs scipy %.3g"
          " (%s 1e-9)" % (small, relative(z_cpp, z_ref), relative(z_py, z_ref), agreement,
                          "within" if agreement <= 1e-9 else "NOT within"))

    g = load(directory, "gauss-y.f64")
    sigma = float(meta["gauss_sigma"])
    gauss_time = median_time(
        lambda: ndimage.gaussian_filter1d(ndimage.gaussian_filter1d(g, sigma), sigma),
        repeat=50, number=5)
    g_cpp = load(directory, "gauss-z.f64")
    g_py = ndimage.gaussian_filter1d(g, sigma, truncate=3.9, mode="mirror")
    interior = slice(50, g.size - 50)
    print("\nGaussian filters per channel (two filters, sigma %g samples)" % sigma)
    print("  C++ GaussianFilter1D2 x2:   %8.3f ms" % (
        cpp["BM_GaussianFilters"]["seconds"] * 1e3))
    print("  gaussian_filter1d x2:       %8.3f ms" % (gauss_time * 1e3))
    # Ours has an even kernel (40 taps) centred half a sample early; scipy's
    # has 41 taps centred on the sample.
    print("  one filter, interior: max difference %.3g dB, %.3g dB against scipy's"
          " shifted by half a sample" % (
              float(np.max(np.abs(g_cpp[interior] - g_py[interior]))),
              float(np.max(np.abs(g_cpp[interior] - 0.5 * (g_py[interior] + g_py[49:-51]))))))
    print("\nload after: %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
