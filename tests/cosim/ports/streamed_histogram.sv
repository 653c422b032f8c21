// The histogram kernel through handshakes, one sample at a time: feature and weight arrive as
// input streams of the call's first n samples (stream:n), hist is a memory behind a request port.
// For each sample it takes feature[i] and weight[i], asks for the bin hist[feature[i]], waits for
// its response, then asks to write the bin plus the weight; end is the bin of the last sample, or
// -1 when n <= 0. Every request is held, unchanged, until it is taken.
//
// With WEIGHT_MEMORY defined, weight is a memory port (read latency 1) instead of a stream: the
// same circuit with one stream fewer, whose other ports the harness must time as before.
`default_nettype none

module streamed_histogram #(
    parameter int SAMPLE_COUNT = 1000,
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT)
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    input  wire logic signed [31:0]    i_n,
    output logic                       o_done,
    output logic signed [31:0]         o_end,

    input  wire logic                  i_feature_valid,
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [31:0]           i_feature_data,  // a bin: its upper bits are zero
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                       o_feature_ready,

`ifdef WEIGHT_MEMORY
    output logic                       o_weight_read_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_read_addr,
    input  wire logic [31:0]           i_weight_read_data,
    output logic                       o_weight_write_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_write_addr,
    output logic      [31:0]           o_weight_write_data,
`else
    input  wire logic                  i_weight_valid,
    input  wire logic [31:0]           i_weight_data,
    output logic                       o_weight_ready,
`endif

    output logic                       o_hist_req_valid,
    output logic      [ADDR_WIDTH-1:0] o_hist_req_addr,
    output logic                       o_hist_req_write_en,
    output logic      [31:0]           o_hist_req_write_data,
    input  wire logic                  i_hist_req_ready,
    input  wire logic                  i_hist_resp_valid,
    input  wire logic [31:0]           i_hist_resp_data
);
    typedef enum logic [2:0] {IDLE, TAKE, WEIGHT, READ, WAIT, WRITE, FINISH} state_t;
    state_t state;
    logic [31:0] count;  // the call's samples, n clamped to 0 .. SAMPLE_COUNT
    logic [31:0] taken;  // samples finished
    logic have_feature, have_weight;
    logic [ADDR_WIDTH-1:0] bin;
    logic [31:0] weight;
    logic [31:0] value;

    wire take_feature = i_feature_valid && o_feature_ready;
    assign o_feature_ready = state == TAKE && !have_feature;
`ifdef WEIGHT_MEMORY
    // weight[taken] is read once feature[taken] is in; it arrives in the cycle after.
    assign o_weight_read_en = state == TAKE && take_feature;
    assign o_weight_read_addr = taken[ADDR_WIDTH-1:0];
    assign o_weight_write_en = 1'b0;
    assign o_weight_write_addr = '0;
    assign o_weight_write_data = '0;
    wire take_weight = state == WEIGHT;
    wire [31:0] weight_in = i_weight_read_data;
`else
    assign o_weight_ready = state == TAKE && !have_weight;
    wire take_weight = i_weight_valid && o_weight_ready;
    wire [31:0] weight_in = i_weight_data;
`endif

    assign o_hist_req_valid = state == READ || state == WRITE;
    assign o_hist_req_addr = bin;
    assign o_hist_req_write_en = state == WRITE;
    assign o_hist_req_write_data = value;

    wire signed [31:0] clamped = i_n < 0 ? 32'sd0 : i_n > SAMPLE_COUNT ? SAMPLE_COUNT : i_n;

    always_ff @(posedge i_clk) begin
        o_done <= 1'b0;
        if (i_rst) begin
            state <= IDLE;
        end else begin
            case (state)
                IDLE:
                    if (i_start) begin
                        count <= clamped;
                        taken <= 32'd0;
                        have_feature <= 1'b0;
                        have_weight <= 1'b0;
                        o_end <= -32'sd1;
                        state <= clamped == 0 ? FINISH : TAKE;
                    end
                TAKE: begin
                    if (take_feature) begin
                        bin <= i_feature_data[ADDR_WIDTH-1:0];
                        have_feature <= 1'b1;
                    end
`ifdef WEIGHT_MEMORY
                    if (take_feature) state <= WEIGHT;
`else
                    if (take_weight) begin
                        weight <= weight_in;
                        have_weight <= 1'b1;
                    end
                    if ((have_feature || take_feature) && (have_weight || take_weight)) state <= READ;
`endif
                end
                WEIGHT: begin
                    if (take_weight) weight <= weight_in;
                    state <= READ;
                end
                READ:
                    if (i_hist_req_ready) state <= WAIT;
                WAIT:
                    if (i_hist_resp_valid) begin
                        value <= i_hist_resp_data + weight;
                        state <= WRITE;
                    end
                WRITE:
                    if (i_hist_req_ready) begin
                        o_end <= 32'(bin);
                        taken <= taken + 32'd1;
                        have_feature <= 1'b0;
                        have_weight <= 1'b0;
                        state <= taken + 32'd1 == count ? FINISH : TAKE;
                    end
                FINISH: begin
                    o_done <= 1'b1;
                    state <= IDLE;
                end
                default: state <= IDLE;
            endcase
        end
    end
endmodule

`default_nettype wire
