`default_nettype none

// The histogram kernel, one sample at a time, as small as a circuit of it goes: the coverage
// test's circuit. A call of no sample runs IDLE, ISSUE and DONE alone; each sample runs the lines
// of DATA to NEXT once; the cover point marks a call's second sample, which the test's calls
// (none or one sample each) never reach.
module covered_histogram #(
    parameter int SAMPLE_COUNT = 1000,
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT)
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    input  wire logic signed [31:0]    i_n,
    output logic                       o_done,
    output logic signed [31:0]         o_end,
    output logic                       o_feature_read_en,
    output logic      [ADDR_WIDTH-1:0] o_feature_read_addr,
    /* verilator lint_off UNUSEDSIGNAL */  // a bin's high bits are 0 (the kernel's limits)
    input  wire logic [31:0]           i_feature_read_data,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                       o_feature_write_en,
    output logic      [ADDR_WIDTH-1:0] o_feature_write_addr,
    output logic      [31:0]           o_feature_write_data,
    output logic                       o_weight_read_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_read_addr,
    input  wire logic [31:0]           i_weight_read_data,
    output logic                       o_weight_write_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_write_addr,
    output logic      [31:0]           o_weight_write_data,
    output logic                       o_hist_read_en,
    output logic      [ADDR_WIDTH-1:0] o_hist_read_addr,
    input  wire logic [31:0]           i_hist_read_data,
    output logic                       o_hist_write_en,
    output logic      [ADDR_WIDTH-1:0] o_hist_write_addr,
    output logic      [31:0]           o_hist_write_data
);
    typedef enum logic [2:0] {IDLE, ISSUE, DATA, READ_BIN, BIN, NEXT, DONE} state_t;
    state_t state;
    logic signed [31:0] n, index;
    logic [ADDR_WIDTH-1:0] bin;
    logic [31:0] weight, bin_value;
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            state <= IDLE;
            o_end <= -32'sd1;
        end else if (state == IDLE) begin
            if (i_start) begin
                n <= i_n;
                index <= 32'sd0;
                o_end <= -32'sd1;
                state <= ISSUE;
            end
        end else if (state == ISSUE && index >= n) begin
            state <= DONE;
        end else if (state == ISSUE || state == DATA || state == READ_BIN || state == BIN || state == NEXT) begin
            if (state == ISSUE) state <= DATA;
            if (state == DATA) {bin, weight, state} <= {i_feature_read_data[ADDR_WIDTH-1:0], i_weight_read_data, READ_BIN};
            if (state == READ_BIN) state <= BIN;
            if (state == BIN) {bin_value, state} <= {i_hist_read_data, NEXT};
            if (state == NEXT) {o_end, index, state} <= {32'(bin), index + 32'sd1, ISSUE};
        end else begin
            state <= IDLE;
        end
    end
    cover property (@(posedge i_clk) state == NEXT && index > 32'sd0);

    assign o_done = state == DONE;
    assign o_feature_read_en = state == ISSUE && index < n;
    assign o_feature_read_addr = index[ADDR_WIDTH-1:0];
    assign o_weight_read_en = o_feature_read_en;
    assign o_weight_read_addr = index[ADDR_WIDTH-1:0];
    assign o_hist_read_en = state == READ_BIN;
    assign o_hist_read_addr = bin;
    assign o_hist_write_en = state == NEXT;
    assign o_hist_write_addr = bin;
    assign o_hist_write_data = bin_value + weight;
    assign o_feature_write_en = 1'b0;
    assign o_feature_write_addr = '0;
    assign o_feature_write_data = '0;
    assign o_weight_write_en = 1'b0;
    assign o_weight_write_addr = '0;
    assign o_weight_write_data = '0;
endmodule

`default_nettype wire
