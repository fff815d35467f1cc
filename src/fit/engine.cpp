#include "fit/engine.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "fit/objective.hpp"
#include "text/arith.hpp"

namespace orbilla {

namespace {

static_assert(LDBL_MANT_DIG == 64, "the kept parameters are compared as 80-bit extended reals");

// Bit for bit: == would take +0 for -0, and the residuals are only known
// to be the same for the very same bits. The ten bytes are the value; the
// rest of the object is padding.
bool samebits(long double x, long double y) {
    unsigned char bx[10];
    unsigned char by[10];
    std::memcpy(bx, &x, sizeof bx);
    std::memcpy(by, &y, sizeof by);
    return std::memcmp(bx, by, sizeof bx) == 0;
}

// A chunk smaller than this is not worth a thread's claim on it.
constexpr int mingrain = 4;
// Chunks per thread: enough that a thread slowed by long foot-point
// iterations, or one that loses its processor for a while, holds up only a
// small piece of the work.
constexpr int chunksperthread = 8;

}  // namespace

engine::engine(engineoptions opt) : opt_(opt), pool_(opt.threads > 0 ? opt.threads : hardwarethreads()) {}

void engine::forget() {
    sharedvalid_ = false;
    partialgood_ = 0;
    for (auto& c : curves_) c.valid = false;
}

void engine::compute(chunk& c) {
    // The exception flags belong to the thread: each chunk starts from clear
    // flags and hands on what it raised, and the thread's own flags are put
    // back, since the calling thread runs chunks too.
    arithscope scope;
    const runstate& st = *st_;
    std::size_t base = static_cast<std::size_t>(c.k - 1) * maxpt;
    for (int j = c.first; j <= c.last; ++j) {
        foot p = footpoint(c.a, c.b, frame_, st.x(c.k, j), st.y(c.k, j));
        int before = c.fault == 0 ? arithflags() : 0;
        long double r = resid(c.a, c.b, p);
        std::size_t i = base + static_cast<std::size_t>(j - 1);
        square_[i] = r * r;
        warned_[i] = p.warn.raised;
        dt_[i] = p.warn.dt;
        // Only the first point that raised a flag counts: the sequential
        // pass ends there.
        if (c.fault == 0) {
            int after = arithflags();
            if (after != 0) {
                c.fault = j;
                c.before = before;
                c.after = after;
            }
        }
    }
}

void engine::rms(runstate& st, long double& s) {
    // Each step below reads the flags it raised from clear flags; the
    // caller's are set aside meanwhile.
    arithscope scope;
    st_ = &st;
    int ncurve = st.ncurve > 0 ? st.ncurve : 0;
    if (curves_.size() != static_cast<std::size_t>(ncurve) + 1) {
        forget();
        curves_.assign(static_cast<std::size_t>(ncurve) + 1, curvecache{});
        partial_.assign(static_cast<std::size_t>(ncurve) + 1, 0);
        std::size_t slots = static_cast<std::size_t>(ncurve) * maxpt;
        square_.resize(slots);
        dt_.resize(slots);
        warned_.resize(slots);
    }
    frame_ = makeframe(st.par[2], st.par[3], st.par[4]);
    int frameflags = arithflags();
    bool keep = opt_.incremental && sharedvalid_;
    for (std::size_t i = 0; i < shared_.size() && keep; ++i) keep = samebits(shared_[i], st.par[i + 1]);

    // The curves whose squares are stale, each with its semi-axes. The
    // semi-axes of every curve are worked out, as the sequential pass does,
    // so that the same exception flags arise here.
    chunks_.clear();
    long total = 0;
    for (int k = 1; k <= ncurve; ++k) {
        long double a;
        long double b;
        cleararith();
        semiaxes(st, k, a, b);
        int axisflags = arithflags();
        long double axis = st.par[static_cast<std::size_t>(4 + k)];
        int n = st.npt[static_cast<std::size_t>(k)] > 0 ? st.npt[static_cast<std::size_t>(k)] : 0;
        curvecache& cc = curves_[static_cast<std::size_t>(k)];
        bool kept = keep && cc.valid && cc.npt == n && samebits(cc.axis, axis);
        if (!kept) cc = curvecache{false, axis, n};
        cc.axisflags = axisflags;
        if (kept) continue;
        if (k <= partialgood_) partialgood_ = k - 1;
        if (n > 0) chunks_.push_back(chunk{k, 1, n, a, b});
        total += n;
    }
    recomputed_ = total;

    int threads = pool_.threads();
    if (threads == 1 || total < opt_.threshold) {
        for (auto& c : chunks_) compute(c);
    } else {
        // Cut each stale curve into pieces; the cut does not change a bit of
        // any square, only who computes it.
        long grain = (total + threads * chunksperthread - 1) / (threads * chunksperthread);
        if (grain < mingrain) grain = mingrain;
        std::vector<chunk>& pieces = pieces_;
        pieces.clear();
        for (const chunk& c : chunks_)
            for (long first = c.first; first <= c.last; first += grain) {
                chunk p = c;
                p.first = static_cast<int>(first);
                p.last = static_cast<int>(first + grain - 1 < c.last ? first + grain - 1 : c.last);
                pieces.push_back(p);
            }
        chunks_.swap(pieces);
        pool_.run(static_cast<int>(chunks_.size()), [this](int i) { compute(chunks_[static_cast<std::size_t>(i)]); });
    }
    for (const auto& c : chunks_) {
        curvecache& cc = curves_[static_cast<std::size_t>(c.k)];
        // The chunks of a curve are in point order: the first fault found is
        // the curve's first.
        if (cc.fault == 0 && c.fault != 0) {
            cc.fault = c.fault;
            cc.before = c.before;
            cc.after = c.after;
        }
        std::size_t base = static_cast<std::size_t>(c.k - 1) * maxpt;
        for (int j = c.first; j <= c.last; ++j) cc.warnings += warned_[base + static_cast<std::size_t>(j - 1)];
    }
    for (int k = 1; k <= ncurve; ++k) curves_[static_cast<std::size_t>(k)].valid = true;
    for (std::size_t i = 0; i < shared_.size(); ++i) shared_[i] = st.par[i + 1];
    sharedvalid_ = true;

    // In the sequential order, each square added to the running sum as
    // s = r r + s: the rounding of every partial sum is the same. Only an
    // overflow of the sum itself raises a flag here; the first point whose
    // addition did is found by adding that curve again, one check a point.
    int sumcurve = 0;
    int sumpoint = 0;
    int sumflags = 0;
    s = partialgood_ > 0 ? partial_[static_cast<std::size_t>(partialgood_)] : 0;
    for (int k = partialgood_ + 1; k <= ncurve; ++k) {
        std::size_t base = static_cast<std::size_t>(k - 1) * maxpt;
        int n = curves_[static_cast<std::size_t>(k)].npt;
        cleararith();
        for (std::size_t i = base; i < base + static_cast<std::size_t>(n); ++i) s = square_[i] + s;
        partial_[static_cast<std::size_t>(k)] = s;
        if (sumcurve == 0 && arithflags() != 0) {
            sumcurve = k;
            // Volatile: the additions are made for their flags alone, and
            // must be neither dropped nor moved past the flag reads.
            volatile long double again = partial_[static_cast<std::size_t>(k - 1)];
            for (int j = 1; j <= n && sumpoint == 0; ++j) {
                cleararith();
                again = square_[base + static_cast<std::size_t>(j - 1)] + again;
                sumflags = arithflags();
                if (sumflags != 0) sumpoint = j;
            }
        }
    }
    // A faulted sum is not kept: the next evaluation adds that curve again
    // and meets the same fault.
    partialgood_ = sumcurve > 0 ? sumcurve - 1 : ncurve;
    cleararith();
    s = std::sqrt(s / static_cast<long double>(st.ntot));
    int rootflags = arithflags();

    // The warnings of every point in point order, kept ones included, and
    // the fault of the first step that raised a flag, in the order of the
    // sequential pass: the frame; per curve its semi-axes; per point its
    // foot-point iteration, its warning, then the rest of its residual with
    // its square in the sum; last the root of the mean.
    checkarith(frameflags, rmsstep);
    for (int k = 1; k <= ncurve; ++k) {
        const curvecache& cc = curves_[static_cast<std::size_t>(k)];
        checkarith(cc.axisflags, rmsstep);
        int insum = k == sumcurve ? sumpoint : 0;
        if (cc.warnings == 0 && cc.fault == 0 && insum == 0) continue;
        std::size_t base = static_cast<std::size_t>(k - 1) * maxpt;
        for (int j = 1; j <= cc.npt; ++j) {
            std::size_t i = base + static_cast<std::size_t>(j - 1);
            if (j == cc.fault) checkarith(cc.before, rmsstep);
            if (warned_[i]) writewarning(st.con, footwarn{true, dt_[i]});
            if (j == cc.fault || j == insum)
                checkarith((j == cc.fault ? cc.after : 0) | (j == insum ? sumflags : 0), rmsstep);
        }
    }
    checkarith(rootflags, rmsstep);
}

}  // namespace orbilla
