#include "fit/objective.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "fit/resid.hpp"
#include "fit/sqmall.hpp"
#include "fit/tsolve.hpp"
#include "model/arith.hpp"

namespace orbilla {

namespace {

// A chunk smaller than this is not worth a thread's claim on it.
constexpr int mingrain = 2;
// Chunks per thread: enough that a thread slowed by long foot-point
// iterations, or one that loses its processor for a while, holds up only a
// small piece of the work.
constexpr int chunksperthread = 8;

// s = q q + s for each square in turn, as the sequential pass adds them.
// A function of its own, not inlined: in the evaluation, where the sum lives
// across calls, the compiler keeps it in memory and would store it and read
// it back on every addition; here it stays in a register.
[[gnu::noinline]] real addsquares(const real* first, const real* last, real s) {
    for (; first != last; ++first) s = *first + s;
    return s;
}

// Only ever compared with each other: what the split of the work is
// decided from.
double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

objective::objective(pointtables& pts, objectiveoptions opt)
    : pts_(pts),
      opt_(std::move(opt)),
      pool_(opt_.threads > 0 ? opt_.threads : hardwarethreads(), opt_.spin),
      choice_(opt_.spin * 1e-6) {}

void objective::forget() {
    settle();
    sharedvalid_ = false;
    partialgood_ = 0;
    for (auto& c : curves_) c.valid = false;
}

void objective::reload(const std::function<void(pointtables&)>& change) {
    forget();
    if (change) change(pts_);
}

void objective::settle() const {
    for (const auto& j : jobs_)
        while (!pool_.idle(*j)) std::this_thread::yield();
}

long objective::dropped() const {
    long n = 0;
    for (const auto& j : jobs_) n += j->dropped();
    return n;
}

// A job that no late thread is still inside; a new one when each is held.
objective::evaluation& objective::idlejob() {
    for (auto& j : jobs_)
        if (pool_.idle(*j)) return *j;
    jobs_.push_back(std::make_unique<evaluation>());
    return *jobs_.back();
}

void objective::evaluation::compute(int i, int copy) {
    if (onchunk != nullptr && *onchunk) (*onchunk)(i, copy);
    // The exception flags belong to the thread: each copy starts from clear
    // flags and hands on what it raised, and the thread's own flags are put
    // back, since the calling thread runs chunks too.
    arithscope scope;
    const chunk& c = chunks[static_cast<std::size_t>(i)];
    const semiaxes& e = axes[static_cast<std::size_t>(c.k)];
    chunkresult& r = results[slot(i, copy)];
    // Within the capacity reserved by the calling thread: nothing is
    // allocated here.
    std::size_t n = c.points();
    r.square.resize(n);
    r.dt.resize(n);
    r.warned.resize(n);
    r.warnings = 0;
    r.fault = 0;
    r.before = 0;
    r.after = 0;
    double start = seconds();
    for (int j = c.first; j <= c.last; ++j) {
        std::size_t at = static_cast<std::size_t>(j - c.first);
        // A copy that has lost the race stops at the next point, so that a
        // thread (the calling one too) is not held up by work that is
        // dropped anyway; its results are never read.
        if (finished(i)) break;
        foot p = footpoint(e.a, e.b, fr, pts->x(c.k, j), pts->y(c.k, j));
        int before = r.fault == 0 ? arithflags() : 0;
        real q = resid(e.a, e.b, p);
        r.square[at] = q * q;
        r.warned[at] = p.warn.raised;
        r.dt[at] = p.warn.dt;
        r.warnings += p.warn.raised;
        // Only the first point that raised a flag counts: the sequential
        // pass ends there.
        if (r.fault == 0) {
            int after = arithflags();
            if (after != 0) {
                r.fault = j;
                r.before = before;
                r.after = after;
            }
        }
    }
    r.seconds = seconds() - start;
}

real objective::rms(const params& par, textout& con) {
    // Each step below reads the flags it raised from clear flags; the
    // caller's are set aside meanwhile.
    arithscope scope;
    fitcurves(pts_.ncurve());
    frame fr = makeframe(par.cx(), par.cy(), par.rotation());
    int frameflags = arithflags();
    long total = markstale(par, opt_.incremental && sameshared(par));
    evaluation& job = idlejob();
    double start = seconds();
    bool alone = total == 0 || pool_.threads() == 1 || !(opt_.alwaysshare || choice_.share(total, start));
    cut(job, fr, total, alone);
    reserve(job, alone);
    pool_.run(job, alone);
    double end = seconds();
    double work = gather(job, par);
    if (total > 0) choice_.record(total, !alone, end, end - start, work);
    summed sum = addup();
    cleararith();
    real s = std::sqrt(sum.s / static_cast<real>(pts_.ntot()));
    int rootflags = arithflags();
    replay(con, frameflags, sum, rootflags);
    return s;
}

// The curve records, sized to the tables on the first evaluation and again
// when a reload has changed the number of curves.
void objective::fitcurves(int ncurve) {
    if (curves_.size() == static_cast<std::size_t>(ncurve) + 1) return;
    forget();
    curves_.assign(static_cast<std::size_t>(ncurve) + 1, curvecache{});
    partial_.assign(static_cast<std::size_t>(ncurve) + 1, 0);
    axes_.assign(static_cast<std::size_t>(ncurve) + 1, semiaxes{});
}

// The focal distance, centre and rotation are those of the kept squares,
// bit for bit.
bool objective::sameshared(const params& par) const {
    if (!sharedvalid_) return false;
    for (std::size_t i = 0; i < shared_.size(); ++i)
        if (!samebits(shared_[i], par[static_cast<int>(i) + 1])) return false;
    return true;
}

// The curves whose squares are stale, each with its semi-axes, into stale_;
// returns how many points they hold. The semi-axes of every curve are
// worked out, as the sequential pass does, so that the same exception flags
// arise here.
long objective::markstale(const params& par, bool keep) {
    stale_.clear();
    long total = 0;
    int offset = 0;
    for (int k = 1; k < static_cast<int>(curves_.size()); ++k) {
        cleararith();
        semiaxes e = axesof(par, k);
        int axisflags = arithflags();
        axes_[static_cast<std::size_t>(k)] = e;
        real axis = par.axis(k);
        int n = pts_.npt(k);
        curvecache& cc = curves_[static_cast<std::size_t>(k)];
        // The tables change only through reload(), which drops every curve:
        // a valid curve has the count and offset it had.
        bool kept = keep && cc.valid && samebits(cc.axis, axis);
        if (!kept) cc = curvecache{false, axis, n, offset};
        cc.axisflags = axisflags;
        offset += n;
        if (kept) continue;
        if (k <= partialgood_) partialgood_ = k - 1;
        if (n > 0) stale_.push_back(chunk{k, 1, n});
        total += n;
    }
    recomputed_ = total;
    if (square_.size() < static_cast<std::size_t>(offset)) {
        square_.resize(static_cast<std::size_t>(offset));
        dt_.resize(static_cast<std::size_t>(offset));
        warned_.resize(static_cast<std::size_t>(offset));
    }
    return total;
}

// Puts `p` at place i of `chunks`, writing it only when it differs from
// what is there: every thread reads the chunks, and each line written is
// one they all fetch again. True when it was written.
bool objective::place(std::vector<chunk>& chunks, std::size_t i, const chunk& p) {
    if (i == chunks.size()) {
        chunks.push_back(p);
        return true;
    }
    if (chunks[i] == p) return false;
    chunks[i] = p;
    return true;
}

// The stale curves as the job's chunks: whole on the calling thread alone,
// else cut into pieces. The cut does not change a bit of any square, only
// who computes it. A search that moves the same parameters again and again
// cuts the same chunks as the job's last evaluation, with other semi-axes:
// only a new cut has its storage reserved again.
void objective::cut(evaluation& job, const frame& fr, long total, bool alone) {
    job.pts = &pts_;
    job.fr = fr;
    job.onchunk = &opt_.onchunk;
    job.axes = axes_;
    bool recut = false;
    std::size_t n = 0;
    long parts = static_cast<long>(pool_.threads()) * chunksperthread;
    long grain = alone ? total : std::max<long>((total + parts - 1) / parts, mingrain);
    for (const chunk& c : stale_)
        for (long first = c.first; first <= c.last; first += grain) {
            chunk p = c;
            p.first = static_cast<int>(first);
            p.last = static_cast<int>(first + grain - 1 < c.last ? first + grain - 1 : c.last);
            recut = place(job.chunks, n++, p) || recut;
        }
    if (recut || n != job.chunks.size()) job.reserved = 0;
    job.chunks.resize(n);
}

// Every copy's storage is reserved here, where running out of memory is an
// ordinary fault: a worker allocates nothing. Chunks cut as before have
// theirs already.
void objective::reserve(evaluation& job, bool alone) {
    int n = static_cast<int>(job.chunks.size());
    int copies = alone ? 1 : workjob::maxcopies;
    if (job.reserved < copies) {
        // Every copy of every chunk: slot(n, 0) is one past the last.
        if (job.results.size() < evaluation::slot(n, 0)) job.results.resize(evaluation::slot(n, 0));
        for (int i = 0; i < n; ++i) {
            const chunk& c = job.chunks[static_cast<std::size_t>(i)];
            std::size_t len = c.points();
            for (int copy = 0; copy < copies; ++copy) {
                chunkresult& r = job.results[evaluation::slot(i, copy)];
                r.square.reserve(len);
                r.dt.reserve(len);
                r.warned.reserve(len);
            }
        }
        job.reserved = copies;
    }
    job.reset(n);
}

// The kept copy of every chunk into the per-point storage and its curve's
// record; then every curve is valid for the parameters of this evaluation.
// Returns the seconds the kept copies took, summed.
double objective::gather(const evaluation& job, const params& par) {
    double work = 0;
    for (std::size_t i = 0; i < job.chunks.size(); ++i) {
        const chunk& c = job.chunks[i];
        const chunkresult& r = job.results[evaluation::slot(static_cast<int>(i), job.winner(static_cast<int>(i)))];
        curvecache& cc = curves_[static_cast<std::size_t>(c.k)];
        work += r.seconds;
        cc.warnings += r.warnings;
        // The chunks of a curve are in point order: the first fault found is
        // the curve's first.
        if (cc.fault == 0 && r.fault != 0) {
            cc.fault = r.fault;
            cc.before = r.before;
            cc.after = r.after;
        }
        auto base = static_cast<std::ptrdiff_t>(cc.offset + c.first - 1);
        std::copy(r.square.begin(), r.square.end(), square_.begin() + base);
        std::copy(r.dt.begin(), r.dt.end(), dt_.begin() + base);
        std::copy(r.warned.begin(), r.warned.end(), warned_.begin() + base);
    }
    for (std::size_t k = 1; k < curves_.size(); ++k) curves_[k].valid = true;
    for (std::size_t i = 0; i < shared_.size(); ++i) shared_[i] = par[static_cast<int>(i) + 1];
    sharedvalid_ = true;
    return work;
}

// In the sequential order, each square added to the running sum as
// s = r r + s: the rounding of every partial sum is the same. The sum is
// taken up after the last curve whose partial sum is good. Only an overflow
// of the sum itself raises a flag here; the first point whose addition did
// is found by adding that curve again, one check a point.
objective::summed objective::addup() {
    int ncurve = static_cast<int>(curves_.size()) - 1;
    summed sum;
    sum.s = partialgood_ > 0 ? partial_[static_cast<std::size_t>(partialgood_)] : 0;
    for (int k = partialgood_ + 1; k <= ncurve; ++k) {
        const curvecache& cc = curves_[static_cast<std::size_t>(k)];
        const real* first = square_.data() + cc.offset;
        cleararith();
        sum.s = addsquares(first, first + cc.npt, sum.s);
        partial_[static_cast<std::size_t>(k)] = sum.s;
        if (sum.curve == 0 && arithflags() != 0) {
            sum.curve = k;
            // Volatile: the additions are made for their flags alone, and
            // must be neither dropped nor moved past the flag reads.
            volatile real again = partial_[static_cast<std::size_t>(k - 1)];
            for (int j = 1; j <= cc.npt && sum.point == 0; ++j) {
                cleararith();
                again = first[j - 1] + again;
                sum.flags = arithflags();
                if (sum.flags != 0) sum.point = j;
            }
        }
    }
    // A faulted sum is not kept: the next evaluation adds that curve again
    // and meets the same fault.
    partialgood_ = sum.curve > 0 ? sum.curve - 1 : ncurve;
    return sum;
}

// The warnings of every point in point order, kept ones included, and the
// fault of the first step that raised a flag, in the order of the
// sequential pass: the frame; per curve its semi-axes; per point its
// foot-point iteration, its warning, then the rest of its residual with its
// square in the sum; last the root of the mean.
void objective::replay(textout& con, int frameflags, const summed& sum, int rootflags) const {
    checkarith(frameflags, rmsstep);
    for (std::size_t k = 1; k < curves_.size(); ++k) {
        const curvecache& cc = curves_[k];
        checkarith(cc.axisflags, rmsstep);
        int insum = static_cast<int>(k) == sum.curve ? sum.point : 0;
        if (cc.warnings == 0 && cc.fault == 0 && insum == 0) continue;
        auto base = static_cast<std::size_t>(cc.offset);
        for (int j = 1; j <= cc.npt; ++j) {
            std::size_t i = base + static_cast<std::size_t>(j - 1);
            if (j == cc.fault) checkarith(cc.before, rmsstep);
            if (warned_[i]) writewarning(con, footwarn{true, dt_[i]});
            if (j == cc.fault || j == insum)
                checkarith((j == cc.fault ? cc.after : 0) | (j == insum ? sum.flags : 0), rmsstep);
        }
    }
    checkarith(rootflags, rmsstep);
}

}  // namespace orbilla
