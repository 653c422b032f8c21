// The histogram kernel on a slow datapath of its own, its features taken from a stream
// (feature=stream:n), weight and hist memories: a sample in three cycles (take the feature and
// read its weight, read its bin, write the bin). With +fault=1 it reads the weight of the sample
// by a count of the cycles spent waiting for a feature rather than of the features taken: the
// same without stalls, the weight of a later sample as soon as the harness stalls the feature
// stream once (a failure seen only under stalls).
`default_nettype none

module stall_blind #(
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
    // Within the kernel's limits a feature value is below SAMPLE_COUNT: its upper bits are zero.
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [31:0]           i_feature_data,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                       o_feature_ready,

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
    int fault;
    initial begin
        if (!$value$plusargs("fault=%d", fault)) fault = 0;
    end

    typedef enum logic [1:0] {IDLE, FETCH, READ, WRITE} state_t;
    state_t state;
    logic signed [31:0] n, taken;
    logic [ADDR_WIDTH-1:0] waited, bin;  // waited: FETCH cycles of the call, wrapping within the array
    logic [31:0] weight;
    logic done;

    wire take = state == FETCH && i_feature_valid;
    wire [ADDR_WIDTH-1:0] sample = fault == 1 ? waited : ADDR_WIDTH'(taken);

    assign o_feature_ready = state == FETCH;
    assign o_weight_read_en = state == FETCH;
    assign o_weight_read_addr = sample;
    assign o_weight_write_en = 1'b0;
    assign o_weight_write_addr = '0;
    assign o_weight_write_data = '0;
    assign o_hist_read_en = state == READ;
    assign o_hist_read_addr = bin;
    assign o_hist_write_en = state == WRITE;
    assign o_hist_write_addr = bin;
    assign o_hist_write_data = i_hist_read_data + weight;
    assign o_done = done;

    always_ff @(posedge i_clk) begin
        done <= 1'b0;
        if (i_rst) begin
            state <= IDLE;
            o_end <= -32'sd1;
        end else begin
            case (state)
                IDLE: if (i_start) begin
                    n <= i_n;
                    taken <= 32'sd0;
                    waited <= '0;
                    o_end <= -32'sd1;
                    if (i_n > 0) state <= FETCH;
                    else done <= 1'b1;
                end
                FETCH: begin
                    waited <= waited == ADDR_WIDTH'(SAMPLE_COUNT - 1) ? '0 : waited + 1'b1;
                    if (take) begin
                        bin <= i_feature_data[ADDR_WIDTH-1:0];
                        state <= READ;
                    end
                end
                READ: begin
                    weight <= i_weight_read_data;
                    state <= WRITE;
                end
                WRITE: begin
                    o_end <= 32'(bin);
                    taken <= taken + 32'sd1;
                    if (taken + 32'sd1 >= n) begin
                        state <= IDLE;
                        done <= 1'b1;
                    end else begin
                        state <= FETCH;
                    end
                end
                default: state <= IDLE;
            endcase
        end
    end
endmodule
