// SPDX-License-Identifier: GPL-2.0
/*
 * zelinterrupt: GPIO interrupt character device.
 *
 * The FPGA signals the end of each processing block with a rising edge on
 * GPIO 960. This module turns that edge into readability of /dev/zelint:
 * poll reports POLLIN once per pending interrupt (interrupts that arrive
 * before the next report merge into one).
 *
 * Written for the vendor 4.19 kernel of the Zynq-7000; it also builds without
 * warnings against later kernels (Debian's 6.1). The one API difference that
 * touches this code is guarded below (class_create lost its owner argument
 * in 6.4); everything else it uses is the same in 4.19 and 6.1.
 */
#include <linux/atomic.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/gpio.h>
#include <linux/init.h>
#include <linux/interrupt.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/poll.h>
#include <linux/version.h>
#include <linux/wait.h>

#define ZEL_GPIO 960               /* global GPIO number of the interrupt line */
#define ZEL_DEVICE_NAME "zelint"   /* chrdev registration and device node */
#define ZEL_CLASS_NAME "kap"       /* device class */
#define ZEL_GPIO_LABEL "sysfs"     /* label of the GPIO request */
#define ZEL_IRQ_NAME "kap_gpio_handler"
#define ZEL_MINORS 256             /* minors reserved with the major (minor 0 used) */

MODULE_LICENSE("GPL");
MODULE_AUTHOR("zel8d");
MODULE_DESCRIPTION("ZEL Interrupt Driver: GPIO interrupt character device /dev/zelint");
MODULE_VERSION("0.1");

static DECLARE_WAIT_QUEUE_HEAD(int_wait);
/* 1 when an interrupt has arrived and has not yet been reported by dev_poll */
static char interruptRead;
static int irqNumbers;
static int majorNumber;
static struct class *kapcharClass;
static struct device *kapcharDevice;

static int dev_open(struct inode *inodep, struct file *filep);
static int dev_release(struct inode *inodep, struct file *filep);
static ssize_t dev_read(struct file *filep, char __user *buffer, size_t len,
			loff_t *offset);
static ssize_t dev_write(struct file *filep, const char __user *buffer,
			 size_t len, loff_t *offset);
static __poll_t dev_poll(struct file *filep, poll_table *wait);

static const struct file_operations fops = {
	.owner = THIS_MODULE,
	.read = dev_read,
	.write = dev_write,
	.poll = dev_poll,
	.open = dev_open,
	.release = dev_release,
};

static irqreturn_t kapgpio_irq_handler(int irq, void *dev)
{
	if (irq == irqNumbers) {
		/*
		 * Set the flag before waking: a woken poller always finds it set.
		 * The wake-up takes the wait-queue lock that poll_wait took when
		 * the poller registered, which orders this store before any
		 * poller's test that follows its registration.
		 */
		WRITE_ONCE(interruptRead, 1);
		wake_up_interruptible(&int_wait);
	}
	return IRQ_HANDLED;
}

static int dev_open(struct inode *inodep, struct file *filep)
{
	printk(KERN_INFO "ZEL Interrupt Driver: device opened\n");
	return 0;
}

static int dev_release(struct inode *inodep, struct file *filep)
{
	printk(KERN_INFO "ZEL Interrupt Driver: device released\n");
	return 0;
}

static ssize_t dev_read(struct file *filep, char __user *buffer, size_t len,
			loff_t *offset)
{
	return 0;
}

static ssize_t dev_write(struct file *filep, const char __user *buffer,
			 size_t len, loff_t *offset)
{
	/* The VFS caps a write at MAX_RW_COUNT (< INT_MAX): the cast is exact. */
	printk(KERN_INFO "ZEL Interrupt Driver: Recieved chars %d from userspace\n",
	       (int)len);
	return len;
}

static __poll_t dev_poll(struct file *filep, poll_table *wait)
{
	poll_wait(filep, &int_wait, wait);
	/*
	 * Test and clear in one atomic exchange: of two pollers on different
	 * cores only one can take a pending interrupt, and an interrupt that
	 * arrives after the exchange stays pending for the next poll instead
	 * of being cleared unseen.
	 */
	if (xchg(&interruptRead, 0))
		return EPOLLIN;
	return 0;
}

static int __init kapgpio_init(void)
{
	int result;

	printk(KERN_INFO "ZEL Interrupt Driver\n");

	/* register_chrdev reserves minors 0..255 (ZEL_MINORS) with the major. */
	majorNumber = register_chrdev(0, ZEL_DEVICE_NAME, &fops);
	if (majorNumber < 0) {
		printk(KERN_ALERT "ZEL Interrupt Driver failed to register a major number\n");
		return majorNumber;
	}
	printk(KERN_INFO "ZEL Interrupt Driver: registered correctly with major number %d\n",
	       majorNumber);

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
	kapcharClass = class_create(ZEL_CLASS_NAME);
#else
	kapcharClass = class_create(THIS_MODULE, ZEL_CLASS_NAME);
#endif
	if (IS_ERR(kapcharClass)) {
		printk(KERN_ALERT "ZEL Interrupt Driver: Failed to register device class\n");
		result = PTR_ERR(kapcharClass);
		goto unregister_major;
	}
	printk(KERN_INFO "ZEL Interrupt Driver: device class registered correctly\n");

	kapcharDevice = device_create(kapcharClass, NULL, MKDEV(majorNumber, 0),
				      NULL, ZEL_DEVICE_NAME);
	if (IS_ERR(kapcharDevice)) {
		printk(KERN_ALERT "ZEL Interrupt Driver: Failed to create the device\n");
		result = PTR_ERR(kapcharDevice);
		goto destroy_class;
	}
	printk(KERN_INFO "ZEL Interrupt Driver: device class created correctly\n");

	/*
	 * The results of these four calls are deliberately not examined: on a
	 * chip without debounce support gpio_set_debounce fails, and loading
	 * must still succeed. A missing GPIO shows up as a failed irq request.
	 */
	(void)gpio_request(ZEL_GPIO, ZEL_GPIO_LABEL);
	(void)gpio_direction_input(ZEL_GPIO);
	(void)gpio_set_debounce(ZEL_GPIO, 0);
	(void)gpio_export(ZEL_GPIO, false);

	irqNumbers = gpio_to_irq(ZEL_GPIO);
	printk(KERN_INFO "ZEL Interrupt Driver: The button is mapped to IRQ: %d\n",
	       irqNumbers);

	result = request_irq(irqNumbers, kapgpio_irq_handler, IRQF_TRIGGER_RISING,
			     ZEL_IRQ_NAME, NULL);
	printk(KERN_INFO "ZEL Interrupt Driver: The interrupt request result is: %d\n",
	       result);
	if (result)
		goto release_gpio;
	return 0;

	/*
	 * A failed load undoes its steps in reverse, as kapgpio_exit does, so
	 * that nothing of it stays registered. The GPIO set-up cannot fail, so
	 * the device has no label of its own.
	 */
release_gpio:
	gpio_unexport(ZEL_GPIO);
	gpio_free(ZEL_GPIO);
	device_destroy(kapcharClass, MKDEV(majorNumber, 0));
destroy_class:
	class_destroy(kapcharClass);
unregister_major:
	unregister_chrdev(majorNumber, ZEL_DEVICE_NAME);
	return result;
}

static void __exit kapgpio_exit(void)
{
	free_irq(irqNumbers, NULL);
	gpio_unexport(ZEL_GPIO);
	gpio_free(ZEL_GPIO);
	device_destroy(kapcharClass, MKDEV(majorNumber, 0));
	class_destroy(kapcharClass); /* also unregisters the class */
	unregister_chrdev(majorNumber, ZEL_DEVICE_NAME);
	printk(KERN_INFO "ZEL Interrupt Driver: Exiting\n");
}

module_init(kapgpio_init);
module_exit(kapgpio_exit);
