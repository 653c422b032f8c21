// The gemm kernel as a circuit: prod = m1 * m2 for N x N matrices of doubles, stored row-major,
// one multiply-add a cycle, to the kernel interface of the co-simulation harness (README, "The
// kernel interface"), for any memory read latency of 1 or more. The multiplier and the adder are
// the simulator's own double-precision arithmetic (real, through $bitstoreal and $realtobits),
// each product and each sum rounded to double on its own: a model of a floating-point datapath
// for simulation, not for synthesis (no synthesis tool builds a multiplier from a real).
//
// For each i, j and k in that order (k innermost), m1(i, k) and m2(k, j) are read at addresses
// i * N + k and k * N + j; READ_LATENCY cycles later their product is added to the dot product
// of (i, j), and its last product writes the sum to prod(i, j) at i * N + j. A call takes
// N^3 + READ_LATENCY + 1 cycles from start to done.
//
// PARTIAL_SUMS chooses the order of the additions:
//   1  the kernel's: m1(i, 0) * m2(0, j) + m1(i, 1) * m2(1, j) + ... from left to right
//   2  two interleaved partial sums, of the even k and of the odd k, added at the end (N even):
//      the same products summed in another order, so equal to the kernel only within a tolerance
// FAULT chooses a deliberate bug, for testing the checks:
//   0  none: the circuit as designed
//   1  the last product of each row's last element is dropped: prod(i, N - 1) lacks
//      m1(i, N - 1) * m2(N - 1, N - 1)
`default_nettype none

module gemm_core #(
    parameter int N = 64,
    parameter int READ_LATENCY = 1,
    parameter int PARTIAL_SUMS = 1,
    parameter int FAULT = 0,
    localparam int INDEX_WIDTH = N > 1 ? $clog2(N) : 1,
    localparam int ADDR_WIDTH = N > 1 ? $clog2(N * N) : 1
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    output logic                       o_done,

    output logic                       o_m1_read_en,
    output logic      [ADDR_WIDTH-1:0] o_m1_read_addr,
    input  wire logic [63:0]           i_m1_read_data,
    output logic                       o_m1_write_en,
    output logic      [ADDR_WIDTH-1:0] o_m1_write_addr,
    output logic      [63:0]           o_m1_write_data,

    output logic                       o_m2_read_en,
    output logic      [ADDR_WIDTH-1:0] o_m2_read_addr,
    input  wire logic [63:0]           i_m2_read_data,
    output logic                       o_m2_write_en,
    output logic      [ADDR_WIDTH-1:0] o_m2_write_addr,
    output logic      [63:0]           o_m2_write_data,

    output logic                       o_prod_read_en,
    output logic      [ADDR_WIDTH-1:0] o_prod_read_addr,
    // prod is only written.
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [63:0]           i_prod_read_data,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                       o_prod_write_en,
    output logic      [ADDR_WIDTH-1:0] o_prod_write_addr,
    output logic      [63:0]           o_prod_write_data
);
    localparam logic [INDEX_WIDTH-1:0] LAST = INDEX_WIDTH'(N - 1);

    // The product being issued, (i, j, k).
    logic                   busy;
    logic                   issued_all;  // every product of the call issued
    logic [INDEX_WIDTH-1:0] i, j, k;
    wire issue = busy && !issued_all;

    // What each product in flight does when its operands arrive: starts its partial sum, ends the
    // dot product (writing prod), goes to the odd partial sum, is dropped (FAULT 1); and where
    // its dot product goes. Entry d: issued d + 1 cycles ago.
    typedef struct packed {
        logic                  starts;
        logic                  last;
        logic                  odd;
        logic                  drop;
        logic [ADDR_WIDTH-1:0] address;
    } token_t;
    logic [READ_LATENCY-1:0] in_flight;
    token_t                  flight [READ_LATENCY];
    wire token_t issued = '{
        starts: PARTIAL_SUMS == 2 ? k < INDEX_WIDTH'(2) : k == '0,
        last: k == LAST,
        odd: PARTIAL_SUMS == 2 && k[0],
        drop: FAULT == 1 && j == LAST && k == LAST,
        address: ADDR_WIDTH'(int'(i) * N + int'(j))
    };
    wire    arrives = in_flight[READ_LATENCY-1];
    token_t arrived;
    assign arrived = flight[READ_LATENCY-1];

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            busy <= 1'b0;
            issued_all <= 1'b0;
            in_flight <= '0;
        end else begin
            if (i_start) begin
                busy <= 1'b1;
                issued_all <= 1'b0;
                {i, j, k} <= '0;
            end else if (o_done) begin
                busy <= 1'b0;
            end else if (issue) begin
                k <= k == LAST ? '0 : k + 1'b1;
                if (k == LAST) begin
                    j <= j == LAST ? '0 : j + 1'b1;
                    if (j == LAST) begin
                        i <= i == LAST ? '0 : i + 1'b1;
                        issued_all <= i == LAST;
                    end
                end
            end
            in_flight <= READ_LATENCY'({in_flight, issue});
        end
        flight[0] <= issued;
        for (int d = 1; d < READ_LATENCY; d++) flight[d] <= flight[d-1];
    end

    assign o_done = busy && issued_all && in_flight == '0;

    assign o_m1_read_en = issue;
    assign o_m1_read_addr = ADDR_WIDTH'(int'(i) * N + int'(k));
    assign o_m2_read_en = issue;
    assign o_m2_read_addr = ADDR_WIDTH'(int'(k) * N + int'(j));

    // The datapath: a multiplier, an adder into the partial sum, and for two partial sums an adder
    // of both at the end, each rounding to double.
    logic [63:0] even_sum, odd_sum;  // the partial sums of the dot product under way
    wire  [63:0] product = $realtobits($bitstoreal(i_m1_read_data) * $bitstoreal(i_m2_read_data));
    wire  [63:0] partial = arrived.odd ? odd_sum : even_sum;
    wire  [63:0] added = arrived.starts ? product
                       : arrived.drop   ? partial
                                        : $realtobits($bitstoreal(partial) + $bitstoreal(product));
    always_ff @(posedge i_clk) begin
        if (arrives && arrived.odd) odd_sum <= added;
        if (arrives && !arrived.odd) even_sum <= added;
    end

    assign o_prod_write_en = arrives && arrived.last;
    assign o_prod_write_addr = arrived.address;
    assign o_prod_write_data = PARTIAL_SUMS == 2 ? $realtobits($bitstoreal(even_sum) + $bitstoreal(added)) : added;

    assign o_m1_write_en = 1'b0;
    assign o_m1_write_addr = '0;
    assign o_m1_write_data = '0;
    assign o_m2_write_en = 1'b0;
    assign o_m2_write_addr = '0;
    assign o_m2_write_data = '0;
    assign o_prod_read_en = 1'b0;
    assign o_prod_read_addr = '0;
endmodule
