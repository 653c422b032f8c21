// The proof that a circuit of the kernel interface computes the kernel for every input of one call
// at SAMPLE_COUNT = 8: every n up to 8 (negative ones included), every feature pattern, every
// weight and every starting bin. The circuit is the module named by the macro KERNEL_FORMAL_TOP,
// elaborated with SAMPLE_COUNT = 8. The wrapper holds the memories as the harness does (reads
// arrive READ_LATENCY cycles after their edge, read-first, anything at all on a read port's data
// when no read is due and on i_n outside the start cycle), resets the circuit, leaves two idle
// cycles and starts one call in the third. It checks the interface's rules every cycle and runs
// the kernel's loop beside the circuit: the k-th write to hist must be sample k's. Done must come
// by cycle DEPTH - 2, so that a proof of DEPTH cycles covers every input's whole call and a cycle
// after it.
`default_nettype none

module kernel_formal #(
    parameter int READ_LATENCY = 1,
    parameter int DEPTH = 16
) (
    input wire logic i_clk
);
    localparam int SAMPLE_COUNT = 8;
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT);
    localparam int START_STEP = 3;  // reset, two idle cycles, then the start
    localparam int LAST_DONE_STEP = DEPTH - 2;

    // The inputs the proof ranges over, fixed for the whole trace.
    (* anyconst *) logic signed [31:0] n;
    (* anyconst *) logic [SAMPLE_COUNT*ADDR_WIDTH-1:0] features;
    (* anyconst *) logic [SAMPLE_COUNT*32-1:0] weights;
    (* anyconst *) logic [SAMPLE_COUNT*32-1:0] hist_start;
    // What the memories show when no read is due, and n outside its start cycle: anything.
    (* anyseq *) logic [31:0] junk_feature, junk_weight, junk_hist, junk_n;

    always_comb assume (n <= SAMPLE_COUNT);

    logic [7:0] step = 8'd0;
    always_ff @(posedge i_clk) begin
        if (step != 8'hff) step <= step + 8'd1;
    end
    wire rst = step == 8'd0;
    wire start = step == 8'(START_STEP);

    logic done, feature_read_en, weight_read_en, hist_read_en, hist_write_en;
    logic feature_write_en, weight_write_en;
    logic [ADDR_WIDTH-1:0] feature_read_addr, weight_read_addr, hist_read_addr, hist_write_addr;
    logic [ADDR_WIDTH-1:0] feature_write_addr, weight_write_addr;
    logic [31:0] feature_write_data, weight_write_data, hist_write_data;
    logic signed [31:0] end_bin;
    logic [31:0] feature_data, weight_data, hist_data;

    `KERNEL_FORMAL_TOP circuit (
        .i_clk, .i_rst(rst), .i_start(start), .i_n(start ? n : junk_n), .o_done(done), .o_end(end_bin),
        .o_feature_read_en(feature_read_en), .o_feature_read_addr(feature_read_addr),
        .i_feature_read_data(feature_data), .o_feature_write_en(feature_write_en),
        .o_feature_write_addr(feature_write_addr), .o_feature_write_data(feature_write_data),
        .o_weight_read_en(weight_read_en), .o_weight_read_addr(weight_read_addr),
        .i_weight_read_data(weight_data), .o_weight_write_en(weight_write_en),
        .o_weight_write_addr(weight_write_addr), .o_weight_write_data(weight_write_data),
        .o_hist_read_en(hist_read_en), .o_hist_read_addr(hist_read_addr), .i_hist_read_data(hist_data),
        .o_hist_write_en(hist_write_en), .o_hist_write_addr(hist_write_addr),
        .o_hist_write_data(hist_write_data)
    );

    // The memories: feature and weight fixed, hist loaded at reset and written by the circuit.
    // Each read's word travels READ_LATENCY stages; one taken at reset is forgotten.
    logic [SAMPLE_COUNT*32-1:0] hist;
    logic [READ_LATENCY-1:0] feature_due = '0, weight_due = '0, hist_due = '0;
    logic [READ_LATENCY*32-1:0] feature_word, weight_word, hist_word;  // stage k at [k*32 +: 32]
    always_ff @(posedge i_clk) begin
        feature_due[0] <= !rst && feature_read_en;
        weight_due[0] <= !rst && weight_read_en;
        hist_due[0] <= !rst && hist_read_en;
        feature_word[31:0] <= 32'(features[feature_read_addr*ADDR_WIDTH +: ADDR_WIDTH]);
        weight_word[31:0] <= weights[weight_read_addr*32 +: 32];
        hist_word[31:0] <= hist[hist_read_addr*32 +: 32];  // before this edge's write: read-first
        for (int stage = 1; stage < READ_LATENCY; stage++) begin
            feature_due[stage] <= !rst && feature_due[stage - 1];
            weight_due[stage] <= !rst && weight_due[stage - 1];
            hist_due[stage] <= !rst && hist_due[stage - 1];
            feature_word[stage*32 +: 32] <= feature_word[(stage - 1)*32 +: 32];
            weight_word[stage*32 +: 32] <= weight_word[(stage - 1)*32 +: 32];
            hist_word[stage*32 +: 32] <= hist_word[(stage - 1)*32 +: 32];
        end
        if (rst) begin
            hist <= hist_start;
        end else if (hist_write_en) begin
            hist[hist_write_addr*32 +: 32] <= hist_write_data;
        end
    end
    localparam int LAST = (READ_LATENCY - 1) * 32;
    assign feature_data = feature_due[READ_LATENCY-1] ? feature_word[LAST +: 32] : junk_feature;
    assign weight_data = weight_due[READ_LATENCY-1] ? weight_word[LAST +: 32] : junk_weight;
    assign hist_data = hist_due[READ_LATENCY-1] ? hist_word[LAST +: 32] : junk_hist;

    // The kernel's loop in program order: the k-th write must be sample k's, adding its weight
    // to what its bin holds now (the writes before it landed). With every write so checked, the
    // memory holds the kernel's result once max(n, 0) writes have been made.
    logic [31:0] writes = 32'd0;
    always_ff @(posedge i_clk) begin
        if (!rst && hist_write_en) writes <= writes + 32'd1;
    end
    wire [ADDR_WIDTH-1:0] sample_bin = features[writes[ADDR_WIDTH-1:0]*ADDR_WIDTH +: ADDR_WIDTH];
    wire [31:0] sample_weight = weights[writes[ADDR_WIDTH-1:0]*32 +: 32];
    wire signed [31:0] call_writes = n > 0 ? n : 32'sd0;
    wire signed [31:0] expected_end =
        n > 0 ? $signed(32'(features[(n - 1)*ADDR_WIDTH +: ADDR_WIDTH])) : -32'sd1;

    logic done_seen = 1'b0;
    always_ff @(posedge i_clk) begin
        if (start) done_seen <= 1'b0;
        else if (!rst && done) done_seen <= 1'b1;
    end
    wire traffic = feature_read_en || weight_read_en || hist_read_en || hist_write_en;
    wire idle = step < 8'(START_STEP) || done_seen;

    always_comb begin
        if (!rst) begin
            never_writes_feature_or_weight: assert (!feature_write_en && !weight_write_en);
            no_traffic_while_idle: assert (!idle || !traffic);
            no_done_while_idle: assert (!idle || !done);
            no_done_in_the_start_cycle: assert (!start || !done);
            no_traffic_in_the_cycle_of_done: assert (!done || !traffic);
            done_in_time: assert (done_seen || done || step < 8'(LAST_DONE_STEP));
        end
        if (!rst && hist_write_en) begin
            only_samples_below_n: assert ($signed(writes) < n);
            writes_in_program_order: assert (hist_write_addr == sample_bin);
            adds_the_weight_to_the_bin: assert (hist_write_data == hist[hist_write_addr*32 +: 32] + sample_weight);
        end
        if (!rst && !idle && done) begin
            every_sample_written: assert ($signed(writes) == call_writes);
            end_is_the_last_bin: assert (end_bin == expected_end);
        end
    end
endmodule

`default_nettype wire
